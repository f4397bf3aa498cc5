// Camera control. See camera_control.h.
#include "gameplay/camera_control.h"

#include <algorithm>
#include <limits>

#include "engine/animation/animation.h"
#include "engine/core/registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/navigation/navigation.h"
#include "engine/packages/vcam/virtual_camera.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/ui/ui_system.h"
#include "gameplay/shoot.h"
#include "gameplay/game_manager.h"
#include "gameplay/stickmans.h"

namespace gameplay {

using engine::Vec3;

// Turns pointer movement into aim. The frame's pixel movement becomes scaled deltas, which push a
// look target over the ground; the target is clamped to the level's field and the camera turns
// smoothly after it. Settings has to measure the screen first, because its factors start at zero
// and zero factors give zero deltas. The scripts reach one another through static `scr` references
// filled in whenCreated. Beside this, a small state machine holds the merge close-up and allows
// shooting again once the main camera stands where the shooting camera is.
GamePointer gamePointer(const engine::World& world) {
  GamePointer p;
  auto* input = world.system<engine::Input>();
  if (!input) return p;
  p.position = input->pointerPosition();
  if (auto* ui = engine::UiSystem::of(world); ui && ui->pressStartedOverUi()) return p;
  p.pressed = input->pointerPressed();
  p.held = input->pointerHeld();
  p.released = input->pointerReleased();
  return p;
}

// ---- Settings

float Settings::sens = 0.01f;
float Settings::mulX = 0;
float Settings::mulY = 0;
bool Settings::once = false;
const engine::World* Settings::measuredIn_ = nullptr;

// The first Settings to find a usable screen sets the factors for all. Without an input system the
// 450 x 800 fallback gives 720 / 450 = 1.6 and 1280 / 800 = 1.6.
void Settings::whenCreated() {
  if (once) return;
  auto* input = world().system<engine::Input>();
  engine::Vec2 screen = input ? input->screenSize() : engine::Vec2(450, 800);
  if (screen.x <= 0 || screen.y <= 0) return;  // no screen yet: a later Settings computes them
  mulX = 720.f / screen.x;
  mulY = 1280.f / screen.y;
  once = true;
  if (measuredIn_ != &world()) {
    measuredIn_ = &world();
    world().whenDestroyed([w = &world()] {
      // The address check matters when another world has measured since: destroying this one must
      // not wipe the newer factors.
      if (measuredIn_ == w) clearFactors();
    });
  }
}

void Settings::describe(engine::Fields& f) {
  f("exampleInt", exampleInt);
  f("exampleFloat", exampleFloat);
  f("exampleString", exampleString);
}

void Settings::AddValues() {
  values = engine::services::Params();
  values.add("exampleInt", exampleInt);
  values.add("exampleFloat", exampleFloat);
  values.add("exampleString", exampleString);
}

void Settings::clearFactors() {
  sens = 0.01f;
  mulX = mulY = 0;
  once = false;
  measuredIn_ = nullptr;
}

// ---- DeltaScript

engine::Ref<DeltaScript> DeltaScript::scr;

void DeltaScript::whenCreated() {
  // The first instance stays in charge and a later one switches itself off, unlike
  // CameraController, where the last one created takes over `scr`.
  if (scr && scr.get() != this) {
    setEnabled(false);
    return;
  }
  scr = this;
}

void DeltaScript::SetDelta() {
  GamePointer p = gamePointer(world());
  // Starting from the press position makes the first delta zero; otherwise the view would jump by
  // the distance from the end of the previous drag.
  if (p.pressed) {
    lastPositionX = p.position.x;
    lastPositionY = p.position.y;
  }
  if (p.held) {
    float x = p.position.x, y = p.position.y;
    // On a screen 450 pixels wide, a 10 pixel move gives 10 * 1.6 * 0.01 = 0.16.
    deltaX = x != lastPositionX ? (x - lastPositionX) * Settings::mulX * Settings::sens : 0.f;
    lastPositionX = x;
    deltaY = y != lastPositionY ? (y - lastPositionY) * Settings::mulY * Settings::sens : 0.f;
    lastPositionY = y;
  }
  if (p.released || !p.held) deltaX = deltaY = 0;
}

// ---- CameraController

engine::Ref<CameraController> CameraController::scr;

void CameraController::describe(engine::Fields& f) {
  f("lookTarget", lookTarget);
  f("cameraSpeed", cameraSpeed);
  f("lookAhead", lookAhead);
  f("farLimit", farLimit);
}

void CameraController::whenCreated() { scr = this; }

void CameraController::beforeFirstFrame() {
  if (!lookTarget || !scr) return;
  Vec3 p = scr->transform().position();
  lookTarget->transform().setPosition({p.x, 0, p.z + lookAhead});
}

void CameraController::afterEveryFrame() {
  // With swiping off the whole step is skipped: a release fires nothing, and a turn still under
  // way stops where it is.
  if (canSwipe) SwipeController();
}

void CameraController::SwipeController() {
  if (!lookTarget) return;
  GamePointer p = gamePointer(world());
  // Restarting from the look target's present place each frame keeps unfinished offsets from
  // piling up.
  camTargetPosition = lookTarget->transform().position();
  if (p.held) {
    // The smoothing below moves the target by k of this offset, and k grows with the frame's
    // length: the offset is scaled so that a drag moves the target as far as it does at 60
    // frames per second, at any frame rate (slow motion still slows it, as at 60).
    const engine::Time& time = world().time();
    float k = engine::clamp01(cameraSpeed * time.deltaTime);
    float k60 = engine::clamp01(cameraSpeed * time.timeScale * kReferenceFrame);
    // With cameraSpeed 2 at 30 frames per second, k is 0.067 and k60 is 0.033, so drag is 17.5 and
    // the target moves 17.5 * 0.067 = 1.17 per unit of delta, the same as 35 * 0.033 at 60. A
    // frame of zero length gives k = 0, and the test avoids dividing by it.
    float drag = k > 0 ? 35.f * k60 / k : 0.f;
    float dx = DeltaScript::scr ? DeltaScript::scr->deltaX : 0.f;
    float dy = DeltaScript::scr ? DeltaScript::scr->deltaY : 0.f;
    camTargetPosition += transform().right() * dx * drag;
    Vec3 fwd = transform().forward();
    camTargetPosition.x += fwd.x * dy * drag;
    camTargetPosition.z += fwd.z * dy * drag;
    camTargetPosition.y = 0;
    // Runs after the height is set to 0 because a snap replaces the whole position, height
    // included.
    AutoAim();
  }
  if (p.released && Shoot::scr) Shoot::scr->ShootBullet();
  ClampCameraPos();
}

void CameraController::AutoAim() {
  auto* cam = engine::Camera::main(world());
  auto* physics = engine::physicsOf(world());
  if (!cam || !physics || !Shoot::scr) return;
  engine::Ray ray = cam->screenPointToRay(Shoot::scr->aimScreenPosition());
  // The mask has only bit 10 set, so the ray meets objects of layer 10 alone.
  auto hit = physics->raycast(ray.origin, ray.direction, engine::kInfiniteDistance, 1u << 10);
  if (!hit || !hit->object) return;
  float dx = DeltaScript::scr ? DeltaScript::scr->deltaX : 0.f;
  float dy = DeltaScript::scr ? DeltaScript::scr->deltaY : 0.f;
  // Any movement in this frame keeps the aim free, so a drag can pull away from a stickman it had
  // snapped to.
  if (dx != 0 || dy != 0) return;
  auto* stickman = hit->object->getComponent<Stickmans>();
  if (!stickman || !stickman->anim) return;
  if (engine::Transform* hips = stickman->anim->object().transform().firstChild()) camTargetPosition = hips->position();
}

void CameraController::ClampCameraPos() {
  if (!lookTarget) return;
  // Raising the upper bound to at least -8 keeps the range valid when farLimit is smaller;
  // std::clamp is undefined if its bounds are reversed.
  camTargetPosition.z = std::clamp(camTargetPosition.z, -8.f, std::max(farLimit, -8.f));
  FindField();
  camTargetPosition.x = std::clamp(camTargetPosition.x, fieldMinX_, fieldMaxX_);
  float dt = world().time().deltaTime;
  float k = engine::clamp01(cameraSpeed * dt);
  auto& target = lookTarget->transform();
  // The same k smooths twice: first the target moves towards the wanted point, then the view turns
  // towards the moved target. With cameraSpeed 2 at 60 frames per second, each covers 1/30 of what
  // remains.
  target.setPosition(engine::lerp(target.position(), camTargetPosition, k));
  camTargetLookRot = engine::lookRotation(target.position() - transform().position());
  transform().setRotation(engine::nlerp(transform().rotation(), camTargetLookRot, k));
}

// The sideways extent of the level's walkable ground (its navigation boxes), looked up again
// once any of them is gone (the level changed); until a level brings some, the wide limit holds.
void CameraController::FindField() {
  // An empty list counts as unknown, so the search repeats on every call until a level brings a
  // box.
  bool known = !field_.empty();
  for (const auto& g : field_) known = known && g && g->isActiveAndEnabled();
  if (known) return;
  field_.clear();
  fieldMinX_ = -kNoFieldLimit;
  fieldMaxX_ = kNoFieldLimit;
  float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
  for (auto* g : world().findComponents<engine::NavMeshGeometry>()) {
    if (g->carve || g->shape != engine::NavMeshGeometry::Shape::box) continue;
    field_.emplace_back(g);
    const engine::Transform& t = g->transform();
    // The bits of c pick the signs of a corner: c = 5 is +x, -y, +z. All eight are needed, since
    // on a rotated box any of them may lie farthest sideways.
    for (int c = 0; c < 8; ++c) {
      Vec3 corner = g->center + 0.5f * Vec3(c & 1 ? g->size.x : -g->size.x, c & 2 ? g->size.y : -g->size.y,
                                            c & 4 ? g->size.z : -g->size.z);
      float x = t.transformPoint(corner).x;
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  }
  // With no box found, lo is still the largest float and hi the lowest, so the wide limits set
  // above stay.
  if (!(lo <= hi)) return;
  fieldMinX_ = lo;
  fieldMaxX_ = hi;
}

// ---- VirtualCameras

engine::Ref<VirtualCameras> VirtualCameras::scr;

void VirtualCameras::describe(engine::Fields& f) {
  f("mergeCam", mergeCam);
  f("shootCam", shootCam);
  f("canShoot", canShoot);
  f("mergeCamMinSeen", mergeCamMinSeen);
  f("mergeCamAfterMerge", mergeCamAfterMerge);
  f("mergeCamMaxHold", mergeCamMaxHold);
}

void VirtualCameras::whenCreated() {
  scr = this;
  // A level opens in the shooting view; the tying switches the close-up on.
  if (mergeCam) mergeCam->setActive(false);
}

void VirtualCameras::everyFrame() {
  engine::SceneObject* gun = GameManager::instance ? GameManager::instance->gun.get() : nullptr;
  engine::SceneObject* aim = Shoot::scr ? Shoot::scr->aim.get() : nullptr;
  auto show = [&](bool on) {
    if (gun) gun->setActive(on);
    if (aim) aim->setActive(on);
  };
  if (mergeCam && mergeCam->activeSelf()) {
    // Seen: the main camera has arrived at the close-up (or nothing moves cameras here).
    float dt = world().time().unscaledDeltaTime;
    auto* system = engine::VirtualCameraSystem::of(world());
    auto* view = mergeCam->getComponent<engine::VirtualCamera>();
    if (!system || !view || (system->activeCamera() == view && !system->isBlending())) seen_ += dt;
    if (releasing_) {
      sinceRelease_ += dt;
      // With the defaults, a merge that ends after 0.9 s of viewing holds the view 0.7 s more,
      // although 1.1 s seen is reached after 0.2 s. The maximum ends the hold even if the camera
      // never arrives.
      if ((seen_ >= mergeCamMinSeen && sinceRelease_ >= mergeCamAfterMerge) || sinceRelease_ >= mergeCamMaxHold) {
        releasing_ = false;
        mergeCam->setActive(false);
      }
    }
  }
  // Tested again because the block above may just have switched the close-up off.
  if (mergeCam && mergeCam->activeSelf()) {
    show(false);
    canShoot = false;
    return;
  }
  auto* cam = engine::Camera::main(world());
  if (!cam || !shootCam) return;
  Vec3 d = cam->transform().position() - shootCam->transform().position();
  // Until the camera is within 0.00001 units of the shooting view, nothing changes: after a
  // close-up the gun and marker stay hidden and canShoot stays false.
  if (glm::dot(d, d) < 1e-10f) {
    show(true);
    canShoot = true;
  }
}

void VirtualCameras::ShowMergeCam() {
  if (!mergeCam) return;
  // A tie during a hold cancels the release but keeps the time already seen; only a newly shown
  // close-up counts from zero.
  if (!mergeCam->activeSelf()) seen_ = 0;
  releasing_ = false;
  mergeCam->setActive(true);
}

void VirtualCameras::ReleaseMergeCam() {
  // A repeated call must not restart sinceRelease_, or it would lengthen the hold.
  if (!mergeCam || !mergeCam->activeSelf() || releasing_) return;
  releasing_ = true;
  sinceRelease_ = 0;
}

// ---- LookAtCamera

void LookAtCamera::describe(engine::Fields& f) {
  f("rotateOnlyX", rotateOnlyX);
  f("setPosition", setPosition);
  f("targetTransform", targetTransform);
  f("upValue", upValue);
  f("vectorTest", vectorTest);
}

void LookAtCamera::afterEveryFrame() {
  RotateOnlyX();
  SetPosition();
}

void LookAtCamera::RotateOnlyX() {
  if (!rotateOnlyX) return;
  auto* cam = engine::Camera::main(world());
  if (!cam) return;
  targetPos = cam->transform().position();
  // Sharing the camera's point on this object's own x leaves no sideways part in the direction, so
  // the object only tilts. vectorTest is then applied as a turn in its local axes.
  targetPos.x = transform().position().x;
  transform().lookAt(targetPos);
  transform().setRotation(transform().rotation() * engine::euler(vectorTest));
}

void LookAtCamera::SetPosition() {
  if (!setPosition || !targetTransform) return;
  auto* cam = engine::Camera::main(world());
  if (!cam) return;
  // Pixels become small scene units: a target at pixel (500, 800) puts this object at x 0.5 and y
  // 0.8 + upValue.
  Vec3 s = cam->worldToScreenPoint(targetTransform->transform().position()) / 1000.f;
  transform().setPosition(s + Vec3(0, upValue, 0));
}

void registerCameraControl(engine::World& world) {
  auto& r = world.registry();
  r.add<Settings>();
  r.add<DeltaScript>();
  r.add<CameraController>();
  r.add<VirtualCameras>();
  r.add<LookAtCamera>();
}

}  // namespace gameplay
