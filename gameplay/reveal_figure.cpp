// The stage reveal's figure. See reveal_figure.h.
#include "gameplay/reveal_figure.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/resources.h"
#include "engine/core/scene_file.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/ui/rect_transform.h"

namespace gameplay {

using engine::SceneObject;
using engine::Vec2;
using engine::Vec3;

bool RevealFigure::Show(engine::World& world, Stickmans::StickmanType type, std::shared_ptr<engine::Material> material,
                        SceneObject& frame) {
  RevealFigure* r = world.findComponent<RevealFigure>(true);
  if (!r) {
    SceneObject& holder = world.createObject("Reveal Figure");
    holder.transform().setPosition(kPlace);
    r = &holder.addComponent<RevealFigure>();
  }
  r->object().setActive(true);
  r->frame_ = &frame;
  if (!r->build(type, material)) return false;
  r->turned_ = 0;
  r->place();
  return true;
}

bool RevealFigure::build(Stickmans::StickmanType type, const std::shared_ptr<engine::Material>& material) {
  engine::World& w = world();
  if (!camera_) {
    SceneObject& c = w.createObject("Reveal Camera", &object());
    auto& cam = c.addComponent<engine::Camera>();
    cam.isMain = false;
    cam.overUi = true;
    cam.cullingMask = 1u << kRevealLayer;
    cam.fieldOfView = 30;
    cam.nearClipPlane = 0.1f;
    cam.farClipPlane = 60;
    camera_ = &cam;
  }
  if (!pivot_) pivot_ = &w.createObject("Reveal Pivot", &object());
  if (figure_) w.destroy(*figure_);
  figure_ = nullptr;

  const std::string path = std::string("Stickmen/") + Stickmans::typeName(type);
  auto tmpl = w.resources().load<engine::Template>(path);
  if (!tmpl) {
    engine::Log::error("RevealFigure: no body template \"" + path + "\"; the reveal keeps its picture", &object());
    return false;
  }
  // Built switched off: nothing of it joins physics before its bodies and colliders are off.
  pivot_->setActive(false);
  SceneObject* body = w.instantiate(*tmpl, pivot_.get());
  if (!body) return false;
  for (auto* c : body->getComponentsInChildren<engine::Joint>(true)) c->setEnabled(false);
  for (auto* c : body->getComponentsInChildren<engine::Rigidbody>(true)) c->setEnabled(false);
  // The body capsule gives the figure's size; the one with a renderer is the body.
  const engine::CapsuleCollider* capsule = nullptr;
  for (auto* c : body->getComponentsInChildren<engine::Collider>(true)) {
    if (auto* cap = dynamic_cast<engine::CapsuleCollider*>(c); cap && !capsule && !cap->isTrigger() &&
                                                              cap->object().getComponent<engine::Renderer>())
      capsule = cap;
    c->setEnabled(false);
  }
  body->setLayerRecursively(kRevealLayer);
  for (auto* r : body->getComponentsInChildren<engine::Renderer>(true)) {
    if (material && r->object().getComponent<engine::SkinnedMeshRenderer>()) r->setMaterial(material);
    r->castShadows = false;
  }
  // The figure turns about its own middle: the body hangs under the pivot, centred on it.
  Vec3 centre(0, 1, 0);
  size_ = Vec3(0.8f, 2, 0);
  if (capsule) {
    const engine::Transform& t = capsule->transform();
    Vec3 s = t.lossyScale();
    centre = t.transformPoint(capsule->centre()) - pivot_->transform().position();
    size_ = Vec3(2 * capsule->radius() * std::max(s.x, s.z), capsule->height() * s.y, 0);
  }
  body->transform().setLocalPosition(body->transform().localPosition() - centre);
  figure_ = body;
  pivot_->setActive(true);
  return true;
}

void RevealFigure::place() {
  engine::Camera* cam = camera_.get();
  if (!cam || !pivot_ || !frame_) return;
  auto* rect = frame_->getComponent<engine::RectTransform>();
  if (!rect) return;
  engine::ScreenRect r = rect->screenRect();
  Vec2 screen = cam->pixelSize();
  if (r.height <= 1 || screen.y <= 0) {
    pivot_->setActive(false);  // not on the screen yet (or popping in from nothing)
    return;
  }
  pivot_->setActive(true);
  // At distance d a height h spans h / (2 d tan(fov/2)) of the screen's height: the body fills
  // kFill of the frame, or its width fills the frame's width if that is the narrower fit (arms
  // swing out of the capsule, so the width counts double).
  float tanHalf = std::tan(glm::radians(cam->fieldOfView) * 0.5f);
  float byHeight = size_.y * screen.y / (2 * tanHalf * r.height * kFill);
  float byWidth = 2 * size_.x * screen.y / (2 * tanHalf * std::max(1.f, r.width) * kFill);
  float d = std::max(byHeight, byWidth);
  // The camera looks along +z.
  // A little below the frame's middle: the feet stand on the picture's ground shadow.
  Vec2 ndc((r.x + r.width * 0.5f) / screen.x * 2 - 1, (r.y + r.height * (0.5f - kDrop)) / screen.y * 2 - 1);
  Vec3 local(ndc.x * tanHalf * cam->aspect() * d, ndc.y * tanHalf * d, d);
  cam->transform().setRotation(engine::Quat(1, 0, 0, 0));
  cam->transform().setPosition(pivot_->transform().position() - local);
}

void RevealFigure::afterEveryFrame() {
  if (!frame_ || !frame_->activeInHierarchy()) {
    // The reveal screen is gone: so is the figure, until the next one.
    if (pivot_) pivot_->setActive(false);
    if (camera_) camera_->object().setActive(false);
    return;
  }
  if (camera_) camera_->object().setActive(true);
  turned_ += kTurnDegreesPerSecond * world().time().unscaledDeltaTime;
  // Facing the camera first (the bodies look along their -z), then turning.
  if (pivot_) pivot_->transform().setLocalEulerAngles({0, 180 + turned_, 0});
  place();
}

void registerRevealFigure(engine::World& world) { world.registry().add<RevealFigure>(); }

}  // namespace gameplay
