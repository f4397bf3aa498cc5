// Camera projection, picking rays and the main camera.
#include "engine/render/camera.h"

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/render_system.h"

namespace engine {

// Perspective maths for a view along +z, plus the enable and disable hooks that keep the world's
// RenderSystem list of cameras current. Screen pixels become -1..1 coordinates and are spread by
// the tangent of half the vertical field of view; world points go the other way through the view
// and projection matrices. Both directions take their size from pixelSize, so they agree on the
// aspect.
void Camera::describe(Fields& f) {
  f("fieldOfView", fieldOfView);
  f("nearClipPlane", nearClipPlane);
  f("farClipPlane", farClipPlane);
  f("clearFlags", clearFlags);
  f("backgroundColor", backgroundColor);
  f("isMain", isMain);
  f("depth", depth);
  f("depthTextureMode", depthTextureMode);
  f("cullingMask", cullingMask);
  f("overUi", overUi);
}

void Camera::whenEnabled() {
  if (auto* rs = RenderSystem::of(world())) rs->add(*this);
}

void Camera::whenDisabled() {
  if (auto* rs = RenderSystem::of(world())) rs->remove(*this);
}

Camera* Camera::main(const World& world) {
  if (auto* rs = RenderSystem::of(world)) {
    // Disabled cameras have already left this list through whenDisabled, so only the mark is
    // tested.
    for (Camera* c : rs->cameras())
      if (c->isMain) return c;
    return nullptr;
  }
  // With no render system no camera was registered, so the enabled state has to be checked here.
  for (Camera* c : world.findComponents<Camera>())
    if (c->isMain && c->isActiveAndEnabled()) return c;
  return nullptr;
}

Vec2 Camera::pixelSize() const {
  if (auto* rs = RenderSystem::of(world())) {
    Vec2 s = rs->screenSize();
    // A zero height would make aspect divide by zero; the fallback gives 450 / 800 = 0.5625.
    if (s.x > 0 && s.y > 0) return s;
  }
  return {450, 800};
}

float Camera::aspect() const {
  Vec2 s = pixelSize();
  return s.x / s.y;
}

Mat4 Camera::viewMatrix() const {
  const Transform& t = transform();
  // The camera's frame without scale, inverted.
  Mat4 world = glm::translate(Mat4(1), t.position()) * glm::mat4_cast(t.rotation());
  return glm::inverse(world);
}

Mat4 Camera::projectionMatrix() const {
  float fov = glm::clamp(fieldOfView, 0.01f, 179.f);
  // The projection divides by the near distance and by far minus near, so near 0 and far 0 become
  // 0.0001 and 0.0011.
  float n = std::max(nearClipPlane, 1e-4f);
  float f = std::max(farClipPlane, n + 1e-3f);
  return glm::perspectiveLH_NO(glm::radians(fov), aspect(), n, f);
}

Ray Camera::screenPointToRay(Vec2 pixels) const {
  Vec2 size = pixelSize();
  Vec2 ndc(pixels.x / size.x * 2.f - 1.f, pixels.y / size.y * 2.f - 1.f);
  float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
  // Direction in the camera's frame (+z forward), then into the world.
  Vec3 local(ndc.x * tanHalf * aspect(), ndc.y * tanHalf, 1.f);
  Quat rot = transform().rotation();
  Vec3 dir = glm::normalize(rot * local);
  // The z of the unit direction is the cosine of its angle to the forward axis; dividing by it
  // starts the ray on the flat near plane, not on a sphere around the camera.
  Vec3 origin = transform().position() + dir * (std::max(nearClipPlane, 0.f) / glm::normalize(local).z);
  return {origin, dir};
}

Vec3 Camera::worldToScreenPoint(const Vec3& p) const {
  Vec4 viewPos = viewMatrix() * Vec4(p, 1);
  Vec4 clip = projectionMatrix() * viewPos;
  Vec2 size = pixelSize();
  // A negative w is kept, so a point behind the camera comes out mirrored in x and y; its negative
  // z tells it apart.
  float w = std::abs(clip.w) > 1e-12f ? clip.w : 1e-12f;
  Vec2 ndc(clip.x / w, clip.y / w);
  return {(ndc.x + 1.f) * 0.5f * size.x, (ndc.y + 1.f) * 0.5f * size.y, viewPos.z};
}

Vec3 Camera::screenToWorldPoint(const Vec3& screen) const {
  Vec2 size = pixelSize();
  Vec2 ndc(screen.x / size.x * 2.f - 1.f, screen.y / size.y * 2.f - 1.f);
  float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
  // All three parts scale with screen.z, which makes it depth along the forward axis, as
  // worldToScreenPoint returns it, not distance along the ray.
  Vec3 local(ndc.x * tanHalf * aspect() * screen.z, ndc.y * tanHalf * screen.z, screen.z);
  return transform().position() + transform().rotation() * local;
}

}  // namespace engine
