// Virtual cameras: scene objects that say where the main camera should be. The main camera
// follows the enabled virtual camera of highest priority (the one enabled last, among equals)
// and, when that changes, blends to the new one with an ease in and out over the blend time,
// ending exactly at it. The first virtual camera ever taken is cut to, not blended.
//
// A virtual camera with frameTargets keeps them in view: it backs away from its look point,
// along the line from that point to where it would stand, until every target lies inside the
// view with frameMargin units to spare on each side (never nearer than it would stand anyway).
//
// The main camera's blend settings come from a CameraBrain on it, when it has one. The camera
// is moved at the start of the render phase, after every frame's updates, headless too. A
// shake (CameraBrain::shake) adds a small fading jitter on top, ending exactly where the
// camera would be without it.
#pragma once

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/world.h"

namespace engine {

class Camera;

struct CameraState {
  Vec3 position{0};
  Quat rotation = identityRotation();
  float fieldOfView = 60;
};

class VirtualCamera : public Component {
  KM_COMPONENT(VirtualCamera)
 public:
  int priority = 10;
  float fieldOfView = 60;
  Ref<SceneObject> lookAt;  // when set, the view turns towards it
  Ref<SceneObject> follow;  // when set, the view sits at follow's position + followOffset
  Vec3 followOffset{0};
  // When above 0: fieldOfView is the vertical angle meant for this aspect (width / height).
  // A narrower screen gets the wider vertical angle that keeps the same horizontal one, so a
  // tall phone sees as much to the sides as the screen the view was framed on.
  float designAspect = 0;
  std::vector<Ref<SceneObject>> frameTargets;  // kept in view (see above)
  float frameMargin = 1;                        // units around each target

  void describe(Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;

  // Where the view is, for a screen of `aspect` (width / height), with its field of view.
  CameraState state(float aspect = 9.f / 16.f) const;
  // The vertical field of view for a screen of `aspect` (width / height).
  float fieldOfViewFor(float aspect) const;

 private:
  friend class VirtualCameraSystem;
  std::uint64_t enableOrder_ = 0;
};

// Blend settings of the main camera.
class CameraBrain : public Component {
  KM_COMPONENT(CameraBrain)
 public:
  float blendTime = 1.2f;        // seconds; 0 cuts
  bool ignoreTimeScale = false;  // blend on real time instead of game time
  void describe(Fields& f) override;

  // Jitters the camera by up to `amplitude` units, fading to nothing over `seconds` of real
  // time. A stronger shake replaces a weaker one still running.
  void shake(float amplitude, float seconds);
  bool shaking() const { return shakeLeft_ > 0; }
  // The offset of this frame (advances the shake by `dt` real seconds).
  Vec3 shakeOffset(float dt);

 private:
  float shakeAmplitude_ = 0, shakeLength_ = 0, shakeLeft_ = 0, shakePhase_ = 0;
};

class VirtualCameraSystem : public System {
 public:
  explicit VirtualCameraSystem(World& world) : world_(world) {}
  static VirtualCameraSystem* of(const World& world) { return world.system<VirtualCameraSystem>(); }

  // The enabled virtual camera the main camera follows or blends to; none when there is none.
  VirtualCamera* activeCamera() const;
  bool isBlending() const { return blending_; }
  // Moves the main camera (called at the start of the render phase).
  void update();

  void render() override {
    if (!hooked_) update();
  }
  void sceneUnloaded(int) override;
  void add(VirtualCamera& v);
  void remove(VirtualCamera& v);
  bool hooked_ = false;  // driven by the render system's beforeRender

 private:
  World& world_;
  std::vector<VirtualCamera*> cameras_;
  Ref<VirtualCamera> live_;
  bool blending_ = false;
  CameraState from_;
  float elapsed_ = 0, duration_ = 0;
  std::uint64_t order_ = 0;
};

// Installs the component types and the system (after the render system, which drives it).
void registerVirtualCameras(World& world);

}  // namespace engine
