// Camera control: the player aims by turning the shooting view under a fixed screen marker.
//
//   Settings          sensitivity and the factors that map screen pixels to a 720 x 1280 screen
//   DeltaScript       the pointer's movement of this frame, normalised and scaled
//   CameraController  on the shooting view's camera: moves its look target by the deltas, snaps
//                     to a stickman held still under the marker, turns towards the target and
//                     fires on release
//   VirtualCameras    switches between the shooting view and the merge close-up; shots are
//                     allowed only once the main camera is back in the shooting view. The
//                     close-up that a merge lets go is held until it has been seen: at least
//                     mergeCamMinSeen real seconds at the close-up in all and mergeCamAfterMerge
//                     after the merge (and never more than mergeCamMaxHold after it)
//   LookAtCamera      billboard: faces the camera or follows a point on the screen
//
// Everything reads the pointer through engine::Input; a press that began over the UI is not
// a game gesture and is ignored from its start to its release.
#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/world.h"
#include "engine/services/analytics.h"

namespace engine {
class NavMeshGeometry;
}

namespace gameplay {

// The primary pointer as gameplay sees it: presses that began over the UI are left out.
struct GamePointer {
  bool pressed = false, held = false, released = false;
  engine::Vec2 position{0};
};
GamePointer gamePointer(const engine::World& world);

// The settings script: the aiming sensitivity and screen factors, and example values a scene
// may set and gather with AddValues (bound to a control; nothing in the game reads them).
class Settings : public engine::Component {
  KM_COMPONENT(Settings)
 public:
  static float sens;  // 0.01
  static float mulX;  // 720 / screen width in pixels
  static float mulY;  // 1280 / screen height in pixels

  int exampleInt = 1;
  float exampleFloat = 2.3f;
  std::string exampleString = "testString";

  void describe(engine::Fields& f) override;
  void whenCreated() override;
  // Empties `values`, then adds "exampleInt", "exampleFloat" and "exampleString" in this order.
  void AddValues();
  const engine::services::Params& gatheredValues() const { return values; }
  // Forgets the factors, so that the next Settings measures the screen again; done when the
  // world that measured them is destroyed.
  static void clearFactors();

 private:
  static bool once;
  static const engine::World* measuredIn_;  // compared, never followed
  engine::services::Params values;
};
using SettingsScript = Settings;

class DeltaScript : public engine::Component {
  KM_COMPONENT(DeltaScript)
 public:
  static engine::Ref<DeltaScript> scr;
  float deltaX = 0;
  float deltaY = 0;

  void whenCreated() override;
  void everyFrame() override { SetDelta(); }
  void SetDelta();

 private:
  float lastPositionX = 0;
  float lastPositionY = 0;
};

class CameraController : public engine::Component {
  KM_COMPONENT(CameraController)
 public:
  static engine::Ref<CameraController> scr;
  engine::Ref<engine::SceneObject> lookTarget;
  float cameraSpeed = 2;
  float lookAhead = 25;      // the look target starts this far ahead of the camera, on the ground
  float farLimit = 1e9f;     // the look target goes no farther along z than this (the field's far end)

  void describe(engine::Fields& f) override;
  void whenCreated() override;
  void beforeFirstFrame() override;
  void afterEveryFrame() override;

  // Keeps the look target on the level's field sideways (so the view turns no farther than
  // the field's edges) and between -8 and farLimit along z, then moves the view towards it.
  void ClampCameraPos();
  static constexpr float kNoFieldLimit = 45.f;  // sideways, while no field is known
  // The frame length a drag's turn is measured against: the same finger movement turns the
  // view as far at any frame rate as in frames of this length.
  static constexpr float kReferenceFrame = 1.f / 60.f;
  void SetSwipe(bool value) { canSwipe = value; }
  bool swipeEnabled() const { return canSwipe; }

 private:
  void SwipeController();
  void AutoAim();
  void FindField();

  engine::Vec3 camTargetPosition{0};
  engine::Quat camTargetLookRot = engine::identityRotation();
  bool canSwipe = true;
  std::vector<engine::Ref<engine::NavMeshGeometry>> field_;  // the field's walkable geometry, as found
  float fieldMinX_ = -kNoFieldLimit, fieldMaxX_ = kNoFieldLimit;
};

class VirtualCameras : public engine::Component {
  KM_COMPONENT(VirtualCameras)
 public:
  static engine::Ref<VirtualCameras> scr;
  engine::Ref<engine::SceneObject> mergeCam;
  engine::Ref<engine::SceneObject> shootCam;
  bool canShoot = false;
  float mergeCamMinSeen = 1.1f;     // real seconds
  float mergeCamAfterMerge = 0.7f;  // real seconds
  float mergeCamMaxHold = 3.f;      // real seconds after the merge

  void describe(engine::Fields& f) override;
  void whenCreated() override;
  void everyFrame() override;

  // The close-up of a tie: shown at once (a close-up being let go is kept instead).
  void ShowMergeCam();
  // The merge is over: the close-up ends once it has been seen (see above).
  void ReleaseMergeCam();
  bool mergeCamReleasing() const { return releasing_; }
  float mergeCamSeenSeconds() const { return seen_; }

 private:
  bool releasing_ = false;
  float seen_ = 0, sinceRelease_ = 0;
};

class LookAtCamera : public engine::Component {
  KM_COMPONENT(LookAtCamera)
 public:
  bool rotateOnlyX = false;
  bool setPosition = false;
  engine::Ref<engine::SceneObject> targetTransform;
  float upValue = 0;
  engine::Vec3 vectorTest{0};

  void describe(engine::Fields& f) override;
  void afterEveryFrame() override;

 private:
  void RotateOnlyX();
  void SetPosition();
  engine::Vec3 targetPos{0};
};

void registerCameraControl(engine::World& world);

}  // namespace gameplay
