// Cameras: a perspective view from a scene object along its +z axis (+y up, +x right; a
// left-handed frame), filling the whole window.
//
// Screen points are pixels with the origin at the bottom-left corner. worldToScreenPoint gives
// (x, y, depth), depth being the distance in front of the camera along its forward axis.
// Camera::main is the first enabled camera marked main, in the order they were enabled.
#pragma once

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/render/ray.h"

namespace engine {

class World;

enum class CameraClear { skybox, solidColor };
template <>
struct EnumNames<CameraClear> {
  static constexpr const char* const list[] = {"skybox", "solidColor"};
  static constexpr std::span<const char* const> names{list};
};

// Extra textures a camera renders for effects (bits).
namespace depth_texture {
inline constexpr int none = 0;
inline constexpr int depth = 1;
inline constexpr int depthNormals = 2;
}  // namespace depth_texture

class Camera : public Component {
  KM_COMPONENT(Camera)
 public:
  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  CameraClear clearFlags = CameraClear::skybox;
  Color backgroundColor{0.19f, 0.30f, 0.47f};
  bool isMain = true;
  float depth = 0;  // cameras draw in rising depth order
  int depthTextureMode = depth_texture::none;
  // The layers whose renderers this camera draws (bit n: layer n).
  std::uint32_t cullingMask = ~0u;
  // Drawn after the UI, over what is on the screen: it clears only depth, draws no sky and no
  // shadows. A figure shown inside a screen of the UI is drawn by one of these.
  bool overUi = false;

  void describe(Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;

  static Camera* main(const World& world);

  // Pixels of the view (the window's drawable size; 450 x 800 when nothing says otherwise).
  Vec2 pixelSize() const;
  float aspect() const;  // width / height

  Mat4 viewMatrix() const;
  Mat4 projectionMatrix() const;
  Mat4 viewProjection() const { return projectionMatrix() * viewMatrix(); }

  Ray screenPointToRay(Vec2 pixels) const;
  Vec3 worldToScreenPoint(const Vec3& world) const;
  // The world point at `screen` (x, y pixels) and screen.z units in front of the camera.
  Vec3 screenToWorldPoint(const Vec3& screen) const;

 private:
  std::uint64_t enableOrder_ = 0;
  friend class RenderSystem;
};

}  // namespace engine
