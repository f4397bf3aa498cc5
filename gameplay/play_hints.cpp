// Hints that guide play. See play_hints.h.
#include "gameplay/play_hints.h"

#include <algorithm>
#include <cmath>

#include "engine/core/registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "framework/sa.h"
#include "gameplay/camera_control.h"
#include "gameplay/game_manager.h"
#include "gameplay/shoot.h"
#include "gameplay/stickmans.h"

namespace gameplay {

using engine::Vec2;
using engine::Vec3;
using StandardAssets::SA;

// Runs the play hints once per frame: fades the aiming hint and, on level 0, guides the player to
// one stickman with a bobbing arrow, a screen-edge marker and a dragging hand. Both update steps
// get the same shooting permission and unscaled frame time. The pointer step projects the target
// to pixels once, and that result decides between edge marker and hand, so the two are not shown
// together. Setup before the first frame looks up the screen objects and hides the pointer ones; a
// missing object only drops its own hint.
void PlayHints::describe(engine::Fields& f) {
  f("dragHintLevels", dragHintLevels);
  f("handDelay", handDelay);
  f("handLoop", handLoop);
  f("arrowBob", arrowBob);
  f("edgeMargin", edgeMargin);
  f("dragHint", dragHint);
  f("hand", hand);
  f("edgeMarker", edgeMarker);
}

void PlayHints::beforeFirstFrame() {
  if (!dragHint) dragHint = world().find("AimHint", true);
  if (!hand) hand = world().find("TutorialHand", true);
  if (!edgeMarker) edgeMarker = world().find("TargetEdgeMarker", true);
  // Later levels start at 0, so the hint does not flash there while fading out.
  dragAlpha_ = SA::GetLevel() < dragHintLevels ? 1.f : 0.f;
  if (hand) hand->setActive(false);
  if (edgeMarker) edgeMarker->setActive(false);
}

// The first match in list order wins, so the target stays the same until it is shot, its arrow is
// hidden or the list changes.
Stickmans* PlayHints::pointedAt() {
  GameManager* gm = GameManager::instance.get();
  if (!gm) return nullptr;
  for (auto& s : gm->stickmanList)
    if (s && !s->isShooted && s->arrow && s->arrow->activeInHierarchy()) return s.get();
  return nullptr;
}

void PlayHints::afterEveryFrame() {
  // Unscaled time keeps the hints moving while game time is slowed or stopped.
  const float dt = world().time().unscaledDeltaTime;
  bool canShoot = VirtualCameras::scr && VirtualCameras::scr->canShoot;
  updateDragHint(canShoot, dt);
  updatePointer(canShoot, dt);
}

void PlayHints::updateDragHint(bool canShoot, float dt) {
  if (!dragHint) return;
  bool wanted = SA::GetLevel() < dragHintLevels && canShoot;
  // Out in a fifth of a second (a close-up begins at once), back in half a second.
  float rate = wanted ? 2.f : 5.f;
  dragAlpha_ = wanted ? std::min(1.f, dragAlpha_ + rate * dt) : std::max(0.f, dragAlpha_ - rate * dt);
  if (auto* group = dragHint->getComponent<engine::CanvasGroup>()) group->alpha = dragAlpha_;
  // The clamp above ends at exactly 0, so the object is switched off only once the fade is
  // complete.
  bool show = dragAlpha_ > 0;
  if (dragHint->activeSelf() != show) dragHint->setActive(show);
}

void PlayHints::placeOnScreen(engine::SceneObject& o, Vec2 pixels) const {
  auto* rt = o.getComponent<engine::RectTransform>();
  const engine::World& w = world();
  auto* cam = engine::Camera::main(w);
  Vec2 screen = cam ? cam->pixelSize() : Vec2(1);
  if (!rt || screen.x <= 0 || screen.y <= 0) return;
  // Anchored at the point itself, so the canvas scale does not matter.
  rt->anchorMin = rt->anchorMax = pixels / screen;
  rt->anchoredPosition = Vec2(0);
}

void PlayHints::updatePointer(bool canShoot, float dt) {
  Stickmans* target = SA::GetLevel() == 0 && SA::IsGame() ? pointedAt() : nullptr;
  engine::SceneObject* arrow = target ? target->arrow.get() : nullptr;

  // The arrow bobs over its stickman and turns its face to the camera.
  if (bobbing_ && bobbing_.get() != arrow) {
    // Puts the old arrow back at its resting height before letting go of it; otherwise it would
    // stay wherever the bob left it.
    Vec3 p = bobbing_->transform().localPosition();
    bobbing_->transform().setLocalPosition({p.x, bobBaseY_, p.z});
    bobbing_ = nullptr;
  }
  auto* cam = engine::Camera::main(world());
  if (arrow) {
    if (!bobbing_) {
      bobbing_ = arrow;
      // Taken once per arrow: later readings already include the bob, and the arrow would creep
      // upwards.
      bobBaseY_ = arrow->transform().localPosition().y;
      bobTime_ = 0;
    }
    bobTime_ += dt;
    Vec3 p = arrow->transform().localPosition();
    // The absolute sine keeps the arrow at or above its base height, with a bounce about every
    // 0.79 s (pi / 4).
    arrow->transform().setLocalPosition({p.x, bobBaseY_ + arrowBob * std::abs(std::sin(bobTime_ * 4.f)), p.z});
    if (cam) {
      Vec3 toCam = cam->transform().position() - arrow->transform().position();
      // Dropping the height difference keeps the arrow upright; the length check then avoids
      // normalizing a zero vector when the camera is straight above.
      toCam.y = 0;
      if (glm::dot(toCam, toCam) > 1e-6f) arrow->transform().setRotation(engine::lookRotation(-glm::normalize(toCam)));
    }
  }

  // Where the target is on the screen, and whether it is on it.
  bool onScreen = false, located = false;
  Vec2 at(0), screen = cam ? cam->pixelSize() : Vec2(0);
  // While shooting is not possible nothing is located, which hides both marker and hand; the arrow
  // goes on bobbing.
  if (target && cam && canShoot) {
    engine::SceneObject* hips = target->hipsBone();
    Vec3 s = cam->worldToScreenPoint(hips ? hips->transform().position() : target->transform().position());
    at = Vec2(s.x, s.y);
    if (s.z <= 0) at = screen - at;  // behind the camera: the projection is mirrored
    onScreen = s.z > 0 && at.x >= 0 && at.y >= 0 && at.x <= screen.x && at.y <= screen.y;
    located = true;
  }

  // Off-screen: a marker on the screen's edge, turned towards the target.
  if (edgeMarker) {
    bool show = located && !onScreen;
    if (edgeMarker->activeSelf() != show) edgeMarker->setActive(show);
    if (show) {
      auto* canvas = edgeMarker->getComponentInParent<engine::Canvas>();
      // The margin is in canvas units but the placement is in pixels, so a scale of 2 turns 56
      // into 112.
      float margin = edgeMargin * (canvas ? canvas->scaleFactor() : 1.f);
      Vec2 centre = screen * 0.5f, dir = at - centre;
      if (glm::dot(dir, dir) < 1e-6f) dir = Vec2(0, 1);
      Vec2 half = glm::max(centre - Vec2(margin), Vec2(1));
      // Stretches or shrinks dir until it meets the nearer side of the inset rectangle. On a 1000
      // x 2000 screen with margin 100, half is (400, 900); a target at (1500, 1000) gives dir
      // (1000, 0), k = 0.4 and a marker at (900, 1000).
      float k = std::min(half.x / std::max(std::abs(dir.x), 1e-6f), half.y / std::max(std::abs(dir.y), 1e-6f));
      placeOnScreen(*edgeMarker, centre + dir * k);
      // The marker's tip is its local +y.
      float angle = glm::degrees(std::atan2(-dir.x, dir.y));
      // For a target to the right, dir (1000, 0) gives -90 degrees, which swings the tip from up
      // to right.
      edgeMarker->transform().setLocalRotation(engine::euler(0, 0, angle));
    }
  }

  // On-screen, with the finger resting: a hand drags from the marker towards the target.
  engine::Vec2 marker = Shoot::scr ? Shoot::scr->aimScreenPosition() : screen * 0.5f;
  GamePointer finger = gamePointer(world());
  idle_ = finger.held ? 0.f : idle_ + dt;
  Vec2 drag = at - marker;
  // The 30-pixel minimum also guarantees that drag has a length when it is normalized below.
  bool showHand = hand && located && onScreen && idle_ >= handDelay && glm::dot(drag, drag) > 30.f * 30.f;
  if (hand) {
    if (!showHand) handTime_ = 0;
    if (hand->activeSelf() != showHand) hand->setActive(showHand);
  }
  if (!showHand) return;
  // The 0.1 floor prevents a division by zero if handLoop is set to 0.
  handTime_ = std::fmod(handTime_ + dt, std::max(handLoop, 0.1f));
  float t = handTime_ / std::max(handLoop, 0.1f);
  // Press (the first fifth), drag (to 0.75), lift and fade (to the end).
  float move = std::clamp((t - 0.2f) / 0.55f, 0.f, 1.f);
  // Smoothstep eases both ends of the drag: a quarter of the way in time is about 0.16 of the
  // distance.
  move = move * move * (3.f - 2.f * move);
  Vec2 start = marker - Vec2(0, screen.y * 0.12f);
  float reach = std::min(glm::length(drag), screen.x * 0.3f);
  placeOnScreen(*hand, start + glm::normalize(drag) * reach * move);
  // Rises to 1, holds, then falls: t = 0.875 gives 0.5. The alpha below follows it only during the
  // lift, so the hand is opaque from the start of the press.
  float press = t < 0.2f ? t / 0.2f : t < 0.75f ? 1.f : 1.f - (t - 0.75f) / 0.25f;
  hand->transform().setLocalScale(Vec3(1.f - 0.12f * press));
  if (auto* group = hand->getComponent<engine::CanvasGroup>()) group->alpha = t < 0.75f ? 1.f : press;
}

void registerPlayHints(engine::World& world) { world.registry().add<PlayHints>(); }

}  // namespace gameplay
