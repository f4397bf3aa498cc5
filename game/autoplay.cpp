// The autoplay bot; see autoplay.h.
//
// Aiming works as a player's does: press, drag so that the view turns until the stickman is
// under the fixed marker, hold still (the view snaps onto it), release. The drag needed is worked
// out from where the view's look target is and where the stickman stands, through the same
// factors the camera control applies to a finger's movement, so the bot drags a measured amount
// instead of hunting for the target on the screen.
#include "game/autoplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "engine/animation/animation.h"
#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/renderer.h"
#include "engine/render/camera.h"
#include "engine/ui/rect_transform.h"
#include "framework/framework.h"
#include "framework/sa.h"
#include "gameplay/camera_control.h"
#include "gameplay/crate.h"
#include "gameplay/game_manager.h"
#include "gameplay/rope_tie.h"
#include "gameplay/shoot.h"
#include "gameplay/stickmans.h"
#include "ui/register.h"

namespace knotmerge {

using engine::Vec2;
using engine::Vec3;
using gameplay::Stickmans;

namespace {

constexpr float kMaxPixelsPerFrame = 18;  // a brisk finger
constexpr int kHoldFrames = 6;            // on target and held still this long before release
constexpr int kFlightFrames = 40;         // a rope-ball flies 0.5 s
constexpr double kGiveUpSeconds = 240;    // a level taking longer than this is restarted

Stickmans* stickmanOf(engine::SceneObject* o) { return o ? o->getComponentInParent<Stickmans>() : nullptr; }

// Whether a release with `under` beneath the marker fires a rope-ball: at a crate, or at a
// stickman not shot yet (as the shot itself decides).
bool firesAt(engine::SceneObject* under) {
  if (!under) return false;
  if (under->getComponent<gameplay::Crate>()) return true;
  Stickmans* s = stickmanOf(under);
  return s && !s->isShooted;
}

bool aimable(const Stickmans& s) {
  return s.object().activeInHierarchy() && !s.isShooted && s.rend && s.rend->object().layer() == Stickmans::kAimableLayer &&
         !s.gettingUp();
}

// The point to aim at: the hips of the stickman's body, or the object itself.
Vec3 aimPoint(engine::SceneObject& o) {
  if (auto* s = o.getComponent<Stickmans>())
    if (s->anim)
      if (engine::Transform* hips = s->anim->object().transform().firstChild()) return hips->position();
  return o.transform().position();
}

}  // namespace

AutoplayBot::AutoplayBot(engine::World& world, std::int64_t levelsToWin) : world_(world), levelsToWin_(levelsToWin) {}

Vec2 AutoplayBot::screenSize() const {
  auto* input = world_.system<engine::Input>();
  return input ? input->screenSize() : Vec2(450, 800);
}

void AutoplayBot::tap(Vec2 at) {
  auto* input = world_.system<engine::Input>();
  pointer_ = at;
  input->feedPointerDown(at);
  pressed_ = true;
  releaseNext_ = true;
}

bool AutoplayBot::tapButton(const char* name) {
  engine::SceneObject* o = world_.find(name);
  if (!o) return false;
  // Popups grow their contents from nothing; wait until the button is at full size.
  if (o->transform().lossyScale().x < 0.95f) return false;
  auto* rect = o->getComponent<engine::RectTransform>();
  if (!rect) return false;
  engine::ScreenRect r = rect->screenRect();
  if (r.width <= 0 || r.height <= 0) return false;
  tap({r.x + r.width * 0.5f, r.y + r.height * 0.5f});
  return true;
}

bool AutoplayBot::stopAt(const std::string& moment) {
  // Frames each moment is left to settle: the rope snaps taut, the coins fly, the stage grows in.
  static const std::pair<const char*, int> kSettle[] = {{"tie", 12}, {"closeup", 1}, {"win", 40}, {"reveal", 50}};
  for (const auto& [name, frames] : kSettle)
    if (moment == name) {
      stopAt_ = moment;
      settleFrames_ = frames;
      return true;
    }
  return false;
}

bool AutoplayBot::momentHolds() const {
  auto shown = [&](const char* name) {
    engine::SceneObject* o = world_.find(name);
    return o && o->activeInHierarchy();
  };
  auto* cams = gameplay::VirtualCameras::scr.get();
  bool closeUp = cams && cams->mergeCam && cams->mergeCam->activeSelf();
  if (stopAt_ == "tie") {
    // A rope in the shooting view with both of its stickmen well inside the screen, apart.
    engine::Camera* cam = engine::Camera::main(world_);
    if (closeUp || !cams || !cams->canShoot || !cam) return false;
    Vec2 size = screenSize();
    auto inside = [&](engine::ParticleAttachment* end, Vec2& at) {
      engine::SceneObject* o = end ? end->target() : nullptr;
      if (!o) return false;
      Vec3 p = cam->worldToScreenPoint(o->transform().position());
      at = Vec2(p.x, p.y);
      return p.z > 0 && at.x > size.x * 0.1f && at.x < size.x * 0.9f && at.y > size.y * 0.2f && at.y < size.y * 0.85f;
    };
    for (auto* rope : world_.findComponents<gameplay::RopeBetweenTwoPoints>()) {
      Vec2 a, b;
      if (inside(rope->attOne.get(), a) && inside(rope->attTwo.get(), b) && glm::distance(a, b) > size.x * 0.2f) return true;
    }
    return false;
  }
  // The close-up once it has arrived, with the tied pair still in it (before their merge).
  if (stopAt_ == "closeup") return closeUp && !cams->mergeCamReleasing() && cams->mergeCamSeenSeconds() > 0.f;
  if (stopAt_ == "win") return shown("WinPanel") && shown("NextButton");
  if (stopAt_ == "reveal") return shown("BlobCanvas");
  return false;
}

bool AutoplayBot::busy() const {
  auto* cams = gameplay::VirtualCameras::scr.get();
  if (!cams || !cams->canShoot) return true;
  auto* gm = gameplay::GameManager::instance.get();
  if (!gm) return true;
  for (auto& s : gm->stickmanList)
    if (s && s->object().activeInHierarchy() &&
        ((s->rend && s->rend->object().layer() == Stickmans::kTiedLayer) || s->gettingUp()))
      return true;  // a tie is being pulled together, or a bumped pair is getting up
  for (auto* rope : world_.findComponents<gameplay::RopeBetweenTwoPoints>()) {
    (void)rope;
    return true;
  }
  return false;
}

bool AutoplayBot::chooseTarget() {
  auto* gm = gameplay::GameManager::instance.get();
  if (!gm) return false;
  std::vector<Stickmans*> free;
  Stickmans* pending = nullptr;  // shot once, waiting for its partner
  for (auto& ref : gm->stickmanList) {
    Stickmans* s = ref.get();
    if (!s || !s->object().activeInHierarchy()) continue;
    if (s->isShooted && s->rend && s->rend->object().layer() == Stickmans::kAimableLayer)
      pending = s;
    else if (aimable(*s))
      free.push_back(s);
  }
  Vec3 look = gameplay::CameraController::scr && gameplay::CameraController::scr->lookTarget
                  ? gameplay::CameraController::scr->lookTarget->transform().position()
                  : Vec3(0);
  // Nearest first, but one hidden from the launcher behind another stickman only when no other
  // will do: a player picks one they can see.
  engine::Camera* cam = engine::Camera::main(world_);
  auto* physics = world_.system<engine::PhysicsWorld>();
  std::map<const Stickmans*, float> costs;
  auto cost = [&](const Stickmans* s) {
    if (auto it = costs.find(s); it != costs.end()) return it->second;
    Vec3 p = aimPoint(s->object());
    Vec3 d = p - look;
    float k = d.x * d.x + d.z * d.z;
    if (cam && physics) {
      Vec3 eye = cam->transform().position();
      auto hit = physics->raycast(eye, p - eye, glm::distance(eye, p), gameplay::kStickmanMask);
      if (hit && stickmanOf(hit->object) && stickmanOf(hit->object) != s) k += 1e6f;
    }
    return costs[s] = k;
  };
  Stickmans* best = nullptr;
  float bestCost = std::numeric_limits<float>::max();
  // The tutorial points at the one stickman it lets the player shoot.
  for (Stickmans* s : free)
    if (s->arrow && s->arrow->activeSelf() && cost(s) < bestCost) {
      best = s;
      bestCost = cost(s);
    }
  if (best) {
    target_ = &best->object();
    return true;
  }
  if (pending) {
    // Its partner: one it may merge with, else anything (the pair bumps and is free again).
    for (Stickmans* s : free)
      if (gameplay::Shoot::mayMerge(*pending, *s, gm->mergeSameColor) && cost(s) < bestCost) {
        best = s;
        bestCost = cost(s);
      }
    if (!best)
      for (Stickmans* s : free)
        if (cost(s) < bestCost) {
          best = s;
          bestCost = cost(s);
        }
  } else {
    // The start of the nearest pair that may merge.
    for (std::size_t i = 0; i < free.size(); ++i)
      for (std::size_t j = 0; j < free.size(); ++j)
        if (i != j && gameplay::Shoot::mayMerge(*free[i], *free[j], gm->mergeSameColor) && cost(free[i]) < bestCost) {
          best = free[i];
          bestCost = cost(free[i]);
        }
  }
  if (best) {
    target_ = &best->object();
    return true;
  }
  // No pair in the open: break the nearest crate that still holds someone.
  engine::SceneObject* crate = nullptr;
  for (auto* c : world_.findComponents<gameplay::Crate>()) {
    if (!c->blob) continue;
    Vec3 d = c->transform().position() - look;
    if (float k = d.x * d.x + d.z * d.z; k < bestCost) {
      bestCost = k;
      crate = &c->object();
    }
  }
  target_ = crate;
  return crate != nullptr;
}

void AutoplayBot::noteWin() {
  auto& save = StandardAssets::SA::SaveData;
  if (!save) return;
  if (lastLevel_ < 0) lastLevel_ = save->level;
  if (save->level > lastLevel_) {
    ++levelsWon_;
    std::printf("level %d won in %.1f s of game time with %d shots\n", levelNumber_,
                world_.time().time - levelStart_, shots_);
    std::fflush(stdout);
    lastLevel_ = save->level;
  }
}

void AutoplayBot::beforeFrame() {
  auto* input = world_.system<engine::Input>();
  if (!input) return;
  if (releaseNext_) {
    input->feedPointerUp(pointer_);
    pressed_ = false;
    releaseNext_ = false;
    return;
  }
  if (world_.activeScene().buildIndex() != StandardAssets::kGameScene) return;
  if (!stopAt_.empty()) {
    // While the moment holds the finger rests, so that it stays on the screen as it settles.
    heldFrames_ = momentHolds() ? heldFrames_ + 1 : 0;
    if (heldFrames_ >= settleFrames_) {
      stopped_ = true;
      std::printf("stopped at the moment \"%s\"\n", stopAt_.c_str());
      std::fflush(stdout);
      world_.requestQuit();
    }
    if (heldFrames_ > 0) return;
  }
  noteWin();
  if (done()) {
    world_.requestQuit();
    return;
  }
  if (cooldown_ > 0) {
    --cooldown_;
    return;
  }
  if (!StandardAssets::SA::IsGame()) {
    if (pressed_) {
      input->feedPointerUp(pointer_);
      pressed_ = false;
    }
    phase_ = Phase::waiting;
    if (tapButton("NextButton") || tapButton("TryAgainButton")) {
      cooldown_ = 30;
    } else if (tapButton("PlayButton")) {
      levelNumber_ = gameplay::LevelSpawnManager::scr ? gameplay::LevelSpawnManager::scr->levelNumber
                                                      : StandardAssets::SA::GetLevel() + 1;
      levelStart_ = world_.time().time;
      shots_ = 0;
      cooldown_ = 30;
    }
    return;
  }
  if (world_.time().time - levelStart_ > kGiveUpSeconds) {
    engine::Log::warning(engine::format("autoplay: level %d makes no progress; restarting it", levelNumber_));
    levelStart_ = world_.time().time;
    if (pressed_) {
      input->feedPointerUp(pointer_);
      pressed_ = false;
    }
    phase_ = Phase::waiting;
    tapButton("RestartButton");
    cooldown_ = 60;
    return;
  }
  if (phase_ == Phase::waiting) {
    if (busy() || !chooseTarget()) return;
    phase_ = Phase::aiming;
    stillFrames_ = 0;
    aimFrames_ = 0;
    pressed_ = false;
  }
  aim();
}

void AutoplayBot::aim() {
  auto* input = world_.system<engine::Input>();
  auto* controller = gameplay::CameraController::scr.get();
  auto* physics = world_.system<engine::PhysicsWorld>();
  engine::Camera* cam = engine::Camera::main(world_);
  Vec2 size = screenSize();
  auto letGo = [&] {
    if (pressed_) input->feedPointerUp(pointer_);
    pressed_ = false;
    phase_ = Phase::waiting;
    target_ = nullptr;
  };
  if (!target_ || !target_->activeInHierarchy() || !controller || !controller->lookTarget || !cam || !physics) {
    letGo();
    return;
  }
  if (busy() && pressed_) {  // the view went to the merge close-up meanwhile
    letGo();
    return;
  }

  // What lies under the marker now, as the shot will see it: crates first, then stickmen.
  Vec2 marker = StandardAssets::aimMarkerScreenPosition(world_);
  engine::Ray ray = cam->screenPointToRay(marker);
  auto hit = physics->raycast(ray.origin, ray.direction, engine::kInfiniteDistance, gameplay::kCrateMask);
  if (!hit) hit = physics->raycast(ray.origin, ray.direction, engine::kInfiniteDistance, gameplay::kStickmanMask);
  engine::SceneObject* under = hit ? hit->object : nullptr;
  bool onTarget = under && (under == target_.get() || under->transform().isChildOf(target_->transform()) ||
                            (stickmanOf(under) && stickmanOf(under) == target_->getComponent<Stickmans>()));

  // A crate that holds the target is as good a shot: it bursts and lets the stickman out.
  if (!onTarget && under)
    if (auto* crate = under->getComponent<gameplay::Crate>(); crate && crate->blob == target_.get()) onTarget = true;

  // Where the look target must go, in the view's right and flattened forward directions: the
  // point of the ground behind the target's hips as the camera sees it, so that the marker's
  // ray, which runs to the look target (on the ground while dragging), crosses the hips.
  Vec3 aimAt = aimPoint(*target_);
  Vec3 eye = cam->transform().position();
  if (eye.y > aimAt.y + 0.5f) aimAt = eye + (aimAt - eye) * (eye.y / (eye.y - aimAt.y));
  Vec3 want = aimAt - controller->lookTarget->transform().position();
  Vec3 right = controller->transform().right(), fwd = controller->transform().forward();
  Vec2 r(right.x, right.z), f(fwd.x, fwd.z);
  Vec2 e(want.x, want.z);
  float det = r.x * f.y - r.y * f.x;
  Vec2 along(0);  // world units along right and along forward
  if (std::fabs(det) > 1e-4f) along = Vec2((e.x * f.y - e.y * f.x) / det, (r.x * e.y - r.y * e.x) / det);

  if (!pressed_) {
    // Press where the drag has room: on the side opposite to the way it has to go.
    pointer_ = Vec2(size.x * (along.x > 0 ? 0.18f : 0.82f), size.y * (along.y > 0 ? 0.3f : 0.68f));
    input->feedPointerDown(pointer_);
    pressed_ = true;
    return;
  }

  float k = std::clamp(controller->cameraSpeed * std::max(world_.time().deltaTime, 1e-4f), 0.f, 1.f);
  float perPixelX = 35.f * k * gameplay::Settings::mulX * gameplay::Settings::sens;
  float perPixelY = 35.f * k * gameplay::Settings::mulY * gameplay::Settings::sens;
  if (onTarget) {
    if (++stillFrames_ >= kHoldFrames) {
      input->feedPointerUp(pointer_);
      pressed_ = false;
      ++shots_;
      phase_ = Phase::waiting;
      target_ = nullptr;
      cooldown_ = kFlightFrames;
    }
    return;  // held still: the view snaps onto the stickman
  }
  stillFrames_ = 0;
  if (++aimFrames_ > 900) {  // fifteen seconds without getting there: choose again
    letGo();
    return;
  }
  if (std::hypot(along.x, along.y) < 0.2f) return;  // the view is still turning towards the look target
  Vec2 step(perPixelX > 0 ? along.x * 0.5f / perPixelX : 0, perPixelY > 0 ? along.y * 0.5f / perPixelY : 0);
  float len = std::hypot(step.x, step.y);
  if (len > kMaxPixelsPerFrame) step *= kMaxPixelsPerFrame / len;
  Vec2 next = pointer_ + step;
  Vec2 lo(size.x * 0.05f, size.y * 0.2f), hi(size.x * 0.95f, size.y * 0.78f);
  Vec2 clamped = glm::clamp(next, lo, hi);
  if (clamped != next && !firesAt(under)) {
    // Out of room: lift the finger where a release fires nothing (open ground, or a stickman
    // already shot) and press again. Held at the edge instead, the view would snap back onto
    // what is under the marker and never get further.
    input->feedPointerUp(pointer_);
    pressed_ = false;
    return;
  }
  pointer_ = clamped;
  input->feedPointerMove(pointer_);
}

}  // namespace knotmerge
