// Aiming and shooting. See shoot.h.
#include "gameplay/shoot.h"

#include <algorithm>
#include <cmath>

#include "engine/animation/animation.h"
#include "engine/audio/audio.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"
#include "engine/packages/vcam/virtual_camera.h"
#include "engine/render/camera.h"
#include "engine/render/particles.h"
#include "framework/sa.h"
#include "gameplay/camera_control.h"
#include "gameplay/crate.h"
#include "gameplay/effects.h"
#include "gameplay/game_manager.h"
#include "gameplay/pools.h"
#include "gameplay/projectile.h"
#include "gameplay/rope_tie.h"
#include "gameplay/stickmans.h"
#include "gameplay/tutorial.h"
#include "ui/game_widgets.h"
#include "ui/register.h"

namespace gameplay {

using engine::Vec3;
using StandardAssets::SA;

// Turns the aim marker's screen point into rays, and a release into a flying rope-ball that later
// becomes one end of a tie. Each frame aimAt refreshes the dots and the hover outline. ShootBullet
// casts again on release, takes a ball from the pool and marks the stickman as shot. HitTarget
// runs when a ball has landed, and currentTarget carries the state between two landings: 0 waits
// for a first end, 1 for the second, which makes the rope. The isShooted flag links these steps,
// so a path that gives up on a pair has to clear it.
engine::Ref<Shoot> Shoot::scr;

namespace {

// The stickman a rope-ball rests on: the object directly above the ball.
Stickmans* stickmanOf(engine::SceneObject* ball) {
  // The ball must already be a direct child of the stickman. A ball hanging from a bone or from
  // nothing gives nullptr, which HitTarget treats as an end that cannot be tied.
  if (!ball) return nullptr;
  engine::Transform* parent = ball->transform().parent();
  return parent ? parent->object().getComponent<Stickmans>() : nullptr;
}

// Works for hover outlines, which sit on the stickman's own object. A body outline sits on the
// animator's object, so it is not a valid key here.
Stickmans* stickmanOf(engine::Outline* hover) { return hover ? hover->object().getComponent<Stickmans>() : nullptr; }

void setOutline(engine::Outline* o, bool on) {
  if (o) o->setHighlighted(on);
}

// Hovered: a thin white rim. Marked (the first end of a rope waits on it): a thick gold rim
// that throbs, so the two never read alike.
const engine::Color kHoverColor{1, 1, 1, 1};
const engine::Color kMarkedColor{1.f, 0.78f, 0.1f, 1};
constexpr float kHoverWidth = 6, kMarkedWidth = 8;

void hoverLook(engine::Outline* o) {
  if (!o) return;
  o->color = kHoverColor;
  o->width = kHoverWidth;
}

// The sine moves the width by 15 percent, between 6.8 and 9.2, so even at its thinnest the marked
// rim is wider than the hover rim of 6. One throb takes about 0.7 s of the time passed in.
void markedLook(engine::Outline* o, float seconds) {
  if (!o) return;
  o->color = kMarkedColor;
  o->width = kMarkedWidth * (1.f + 0.15f * std::sin(seconds * 9.f));
}

// The main camera's ray through a point of the screen, with the physics world to cast it in.
struct Aim {
  engine::PhysicsWorld* physics;
  engine::Ray ray;
};

// Empty when the world has no main camera or no physics; cast passes that on as "nothing hit", so
// callers need no check of their own.
std::optional<Aim> aimThrough(engine::World& world, engine::Vec2 screen) {
  auto* cam = engine::Camera::main(world);
  auto* physics = engine::physicsOf(world);
  if (!cam || !physics) return std::nullopt;
  return Aim{physics, cam->screenPointToRay(screen)};
}

std::optional<engine::RaycastHit> cast(const std::optional<Aim>& aim, std::uint32_t mask) {
  if (!aim) return std::nullopt;
  return aim->physics->raycast(aim->ray.origin, aim->ray.direction, engine::kInfiniteDistance, mask);
}

// The nearest hit on a layer of `mask` among hits sorted nearest first.
std::optional<engine::RaycastHit> nearestOn(const std::vector<engine::RaycastHit>& hits, std::uint32_t mask) {
  // A layer is a bit position in the mask: a hit on layer 9 counts when bit 9 is set. The first
  // match is the nearest only because the list comes in sorted.
  for (const engine::RaycastHit& h : hits)
    if ((mask >> h.layer) & 1u) return h;
  return std::nullopt;
}

std::optional<engine::RaycastHit> aimRay(engine::World& world, engine::Vec2 screen, std::uint32_t mask) {
  return cast(aimThrough(world, screen), mask);
}

}  // namespace

// The dots and the hover memory are left out: beforeFirstFrame and aimAt build them while the game
// runs.
void Shoot::describe(engine::Fields& f) {
  f("targetOne", targetOne);
  f("targetTwo", targetTwo);
  f("currentTarget", currentTarget);
  f("aim", aim);
  f("numOfTrajectoryPoints", numOfTrajectoryPoints);
  f("TrajectoryPointPrefeb", TrajectoryPointPrefeb);
  f("TrajectoryParent", TrajectoryParent);
}

void Shoot::whenCreated() { scr = this; }

void Shoot::beforeFirstFrame() {
  if (!aim)
    if (auto* marker = world().findComponent<StandardAssets::AimMarker>(true)) aim = &marker->object();
  trajectoryPoints.clear();
  if (TrajectoryPointPrefeb) {
    // The dots are made once, hidden, and then moved about by setTrajectoryPoints, so
    // numOfTrajectoryPoints is also the most that can be shown. A failed copy leaves a shorter
    // list, which the later code allows for.
    for (int i = 0; i < numOfTrajectoryPoints; ++i) {
      engine::SceneObject* dot = world().instantiate(*TrajectoryPointPrefeb, TrajectoryParent.get());
      if (!dot) break;  // the template is unusable (already logged)
      dot->setActive(false);
      trajectoryPoints.push_back(dot);
    }
  }
  // The stickman list may still be empty or partly filled here. Stickmans::beforeFirstFrame calls
  // TutorialTarget too after joining the list, so the arrow appears whichever of them starts
  // first.
  if (SA::GetLevel() == 0) {
    tutorial = true;
    TutorialTarget();
  }
}

engine::Vec2 Shoot::aimScreenPosition() {
  if (aim)
    if (auto* marker = aim->getComponent<StandardAssets::AimMarker>()) return marker->screenPosition();
  return StandardAssets::aimMarkerScreenPosition(world());
}

void Shoot::everyFrame() {
  aimAt();
  // The throb runs on unscaled time, so slow motion does not slow it. It lasts from the first
  // landing until the second, when currentTarget returns to 0.
  if (Stickmans* marked = currentTarget == 1 ? stickmanOf(targetOne.get()) : nullptr)
    markedLook(marked->hoverOutline(), float(world().time().unscaledTime));
  // Both targets stay set after a tie has been made, so the camera's target keeps to the midpoint
  // while the rope pulls the pair together.
  if (targetOne && targetTwo && GameManager::instance && GameManager::instance->mergeCamTarget)
    GameManager::instance->mergeCamTarget->transform().setPosition(
        (targetOne->transform().position() + targetTwo->transform().position()) * 0.5f);
}

void Shoot::aimAt() {
  // One ray, cast once, answers both: the nearest hit of all for the trajectory, the nearest
  // stickman for the hover.
  const std::optional<Aim> aim = aimThrough(world(), aimScreenPosition());
  // The two layer sets are searched separately below, so a stickman behind something on the
  // default layers is still found. That agrees with ShootBullet, whose stickman ray ignores other
  // layers.
  const std::vector<engine::RaycastHit> hits =
      aim ? aim->physics->raycastAll(aim->ray.origin, aim->ray.direction, engine::kInfiniteDistance,
                                     engine::kDefaultRaycastLayers | kStickmanMask)
          : std::vector<engine::RaycastHit>();
  auto any = nearestOn(hits, engine::kDefaultRaycastLayers);
  bool canShoot = VirtualCameras::scr && VirtualCameras::scr->canShoot;
  if (any && canShoot) {
    if (TrajectoryParent) TrajectoryParent->setActive(true);
    engine::SceneObject* muzzle = GameManager::instance ? GameManager::instance->shootPoint.get() : nullptr;
    Vec3 from = muzzle ? muzzle->transform().position() : transform().position();
    // Three dots per whole unit of distance: 7.8 units give 7 * 3 = 21 dots, and 12 units ask for
    // 36, which setTrajectoryPoints cuts to the 30 of the default.
    int amount = int(glm::distance(from, any->point)) * 3;
    setTrajectoryPoints(from, any->point, amount);
  } else if (TrajectoryParent) {
    TrajectoryParent->setActive(false);
  }

  auto hit = nearestOn(hits, kStickmanMask);
  Stickmans* last = stickmanOf(lastStick.get());
  Stickmans* s = hit && hit->object ? hit->object->getComponent<Stickmans>() : nullptr;
  if (s) {
    engine::Outline* h = s->hoverOutline();
    // The aim went straight from one stickman to another. The one left behind gets its body
    // outline back, unless it has been shot: then its hover outline is the mark of a waiting rope
    // end and must stay lit.
    if (lastStick && last && !last->isShooted && h != lastStick.get()) {
      setOutline(lastStick.get(), false);
      setOutline(last->bodyOutline(), true);
    }
    // Acts on the change, not on every frame of hovering. It also protects the mark: a shot
    // stickman's outline is already lit, so the white hover look does not replace its gold one.
    if (h && !h->highlighted()) {
      if (!lastStick) {
        lastStick = h;
      } else if (h != lastStick.get()) {
        setOutline(lastStick.get(), false);
        lastStick = h;
      }
      hoverLook(h);
      setOutline(h, true);
      setOutline(s->bodyOutline(), false);
    }
  } else if (lastStick && last && !last->isShooted) {
    setOutline(lastStick.get(), false);
    setOutline(last->bodyOutline(), true);
  }
}

// Spreads n dots evenly from the start, stopping one step short of the end: with n = 4 they stand
// at 0, 0.25, 0.5 and 0.75 of the way. A distance under one unit gives n = 0, and the loop that
// divides by n does not run.
void Shoot::setTrajectoryPoints(Vec3 startPos, Vec3 endPos, int amount) {
  int n = std::min(numOfTrajectoryPoints, amount);
  n = std::min(n, int(trajectoryPoints.size()));
  for (int i = 0; i < n; ++i) {
    if (!trajectoryPoints[i]) continue;
    float t = engine::clamp01(float(i) / float(n));
    trajectoryPoints[i]->transform().setPosition(startPos + (endPos - startPos) * t);
    trajectoryPoints[i]->setActive(true);
  }
}

engine::SceneObject* Shoot::takeBall() {
  BulletPool* pool = BulletPool::SharedInstance.get();
  engine::SceneObject* ball = pool ? pool->GetPooledObject() : nullptr;
  if (!ball) {
    engine::Log::warning("Shoot: no rope-ball left in the pool; the shot is not fired", &object());
    return nullptr;
  }
  // From here the ball belongs to the shot. It is placed and given its material before it is
  // switched on, so it first shows at the muzzle in the level's look.
  pool->Remove(ball);
  GameManager* gm = GameManager::instance.get();
  if (gm && gm->shootPoint) ball->transform().setPosition(gm->shootPoint->transform().position());
  if (LevelSettings::scr && LevelSettings::scr->ropeMatBall)
    if (auto* r = ball->getComponentInChildren<engine::Renderer>(true)) r->setMaterial(LevelSettings::scr->ropeMatBall);
  if (gm && gm->shootPoint) startRoutine(PopUp(gm->shootPoint));
  ball->setActive(true);
  engine::audio::play(world(), "shot");
  return ball;
}

void Shoot::ShootBullet() {
  using StandardAssets::ShotFeedback;
  using StandardAssets::ShotRefusal;
  // While the view is away from the shooting view (the merge close-up, the blend back) the
  // marker is hidden: a release then fires nothing.
  if (VirtualCameras* views = VirtualCameras::scr.get(); views && !views->canShoot) return;
  engine::Vec2 screen = aimScreenPosition();
  // Crates have a ray of their own, so a crate anywhere along the aim wins, even with a stickman
  // nearer to the camera.
  if (auto crateHit = aimRay(world(), screen, kCrateMask); crateHit && crateHit->object) {
    engine::SceneObject* crate = crateHit->object;
    engine::SceneObject* ball = takeBall();
    if (!ball) return ShotFeedback::report(world(), ShotRefusal::outOfRope);
    if (auto* bullet = ball->getComponent<Bullet>())
      bullet->startRoutine(bullet->SendCrate(crateHit->point - crate->transform().position(), crate));
    return;
  }
  // A release that fires nothing says why: a puff for a miss, a message for a refusal.
  auto hit = aimRay(world(), screen, kStickmanMask);
  Stickmans* s = hit && hit->object ? hit->object->getComponent<Stickmans>() : nullptr;
  // A stickman already shot counts as a miss, so one stickman cannot be given both ends of a rope.
  if (!s || s->isShooted) return ShotFeedback::report(world(), ShotRefusal::miss);
  if (tutorial && !(s->arrow && s->arrow->activeSelf()))
    return ShotFeedback::report(world(), ShotRefusal::notTheArrowed);
  // The ball is taken first: a stickman marked as shot without a ball on its way could never
  // be tied or shot again.
  engine::SceneObject* ball = takeBall();
  if (!ball) return ShotFeedback::report(world(), ShotRefusal::outOfRope);
  // Set at launch, not at landing, so a second release during the flight is refused. A failed tie,
  // a bump or a merge clears it again.
  s->isShooted = true;
  markedLook(s->hoverOutline(), float(world().time().unscaledTime));
  setOutline(s->hoverOutline(), true);
  // The aim point goes along as an offset from the stickman's position, because the stickman may
  // walk on during the flight: a hit at (2, 1, 5) on one standing at (2, 0, 5) is sent as (0, 1,
  // 0).
  if (auto* bullet = ball->getComponent<Bullet>())
    bullet->startRoutine(bullet->SendTarget(hit->point - s->transform().position(), &s->object()));
  engine::Log::info(s->object().name(), &s->object());
  engine::Log::info("hit", &s->object());
}

engine::Routine Shoot::PopUp(engine::Ref<engine::SceneObject> pop) {
  if (!pop) co_return;
  // Every pop grows back to the muzzle's own size, even when a shot comes mid-pop.
  if (!poppedScaleKnown_) {
    poppedScale_ = pop->transform().localScale();
    poppedScaleKnown_ = true;
  }
  const Vec3 size = poppedScale_;
  float elapsed = 0;
  const float duration = 0.25f;
  // The muzzle can be destroyed between two frames, so the reference is tested again after each
  // wait. Growth starts from zero, and the line after the loop sets the exact size, since the last
  // step falls short of it.
  while (elapsed < duration && pop) {
    pop->transform().setLocalScale(size * std::min(1.f, std::max(0.f, elapsed / duration)));
    elapsed += world().time().deltaTime;
    co_await engine::nextFrame();
  }
  if (pop) pop->transform().setLocalScale(size);
}

bool Shoot::mayMerge(const Stickmans& a, const Stickmans& b, bool sameColor) {
  // Two missing materials do not count as the same colour. A pair that fails here can still pass
  // on type and scale below.
  if (sameColor && a.rend && b.rend && a.rend->sharedMaterial() &&
      a.rend->sharedMaterial() == b.rend->sharedMaterial())
    return true;
  if (a.stickmanType != b.stickmanType) return false;
  // Scales are compared by squared distance with a small tolerance, since float scales that look
  // equal may differ in their last digits.
  Vec3 d = a.transform().localScale() - b.transform().localScale();
  return glm::dot(d, d) < engine::kVectorEqualitySq;
}

void Shoot::HitTarget(engine::SceneObject* hit) {
  GameManager* gm = GameManager::instance.get();
  bool tutorialLevel = SA::GetLevel() == 0;
  if (currentTarget == 0) {
    targetOne = hit;
    currentTarget = 1;
    if (tutorialLevel) {
      if (Tutorial::scr) Tutorial::scr->NextTutorial();
      TutorialTarget();
    }
  } else if (currentTarget == 1) {
    targetTwo = hit;
    Stickmans* a = stickmanOf(targetOne.get());
    Stickmans* b = stickmanOf(targetTwo.get());
    ObjectPool* ropes = ObjectPool::SharedInstance.get();
    engine::SceneObject* ropeObject = ropes ? ropes->GetPooledObject() : nullptr;
    auto* rope = ropeObject ? ropeObject->getComponent<RopeBetweenTwoPoints>() : nullptr;
    // Two balls on one stickman also end here, since a stickman cannot be tied to itself.
    if (!a || !b || a == b || !rope) {
      // No tie can be made (no rope left, or an end no longer on a stickman): both balls drop
      // and their stickmen can be aimed at again, instead of waiting for a rope forever.
      if (!rope) {
        engine::Log::warning("Shoot: no rope left in the pool; the pair is not tied", &object());
        StandardAssets::ShotFeedback::report(world(), StandardAssets::ShotRefusal::outOfRope);
      }
      for (Stickmans* s : {a, b})
        if (s) s->isShooted = false;
      if (targetOne) targetOne->setActive(false);
      if (targetTwo) targetTwo->setActive(false);
      currentTarget = 0;
    } else {
      rope->Generate(targetOne.get(), targetTwo.get());
      ropes->Remove(ropeObject);
      // TieTo clears canMerge and any half-finished merge on its stickman, so both calls must come
      // before canMerge is set below.
      a->TieTo(b->object());
      b->TieTo(a->object());
      for (Stickmans* s : {a, b})
        if (s->agent) s->agent->speed = 0;
      // The links must point both ways: Stickmans::onPhysicalContact ignores a touch unless each
      // stickman names the other.
      a->connectedObject = &b->object();
      b->connectedObject = &a->object();
      if (a->rend) a->rend->object().setLayer(kTiedLayer);
      if (b->rend) b->rend->object().setLayer(kTiedLayer);
      // This decides what the touch at the end of the rope does: with canMerge set on both the
      // pair merges, otherwise it bumps and falls.
      if (mayMerge(*a, *b, gm && gm->mergeSameColor)) {
        a->canMerge = b->canMerge = true;
        // A stage gets slow motion for its first mergeable tie and is then struck off the list:
        // after one tie at mergeCount 1, the next at 1 runs at normal speed. The last two stickmen
        // of the level get it regardless.
        auto it = std::find(slowMotionMerges.begin(), slowMotionMerges.end(), a->mergeCount);
        bool lastPair = gm && gm->stickmanList.size() == 2;
        if (it != slowMotionMerges.end() || lastPair) {
          if (VirtualCameras* views = VirtualCameras::scr.get()) {
            // The close-up keeps both stickmen in the picture as the rope pulls them in.
            if (auto* close = views->mergeCam ? views->mergeCam->getComponent<engine::VirtualCamera>() : nullptr) {
              // The targets of the previous close-up are dropped first, or the camera would try to
              // frame that pair as well.
              close->frameTargets.clear();
              for (Stickmans* s : {a, b}) close->frameTargets.emplace_back(s->hipsBone() ? s->hipsBone() : &s->object());
            }
            views->ShowMergeCam();
          }
          // Stickmans::MergeWith returns time to normal, so slow motion is started only for pairs
          // that may merge.
          SetSlowMotion(world(), true);
          if (it != slowMotionMerges.end()) slowMotionMerges.erase(it);
        }
      }
      if (tutorialLevel) {
        if (Tutorial::scr) Tutorial::scr->NextTutorial();
        TutorialTarget();
      }
      ropeObject->setActive(true);
      for (Stickmans* s : {a, b}) {
        // A stickman standing on a crate is its direct child; the crate is blown up so that the
        // rope can pull the stickman away.
        engine::Transform* parent = s->transform().parent();
        if (auto* crate = parent ? parent->object().getComponent<Crate>() : nullptr) crate->explode(3);
      }
      currentTarget = 0;
    }
  }
  // The landing burst in the colour of the stickman it landed on.
  Stickmans* landed = stickmanOf(hit);
  // This runs for first and second landings alike, and also after a failed tie. One shared effect
  // serves them all, so it is recoloured and moved before it plays.
  if (gm && gm->hitVFX && hit) {
    engine::ParticleSystem& vfx = *gm->hitVFX;
    if (landed && landed->rend && landed->rend->sharedMaterial())
      if (auto* recolour = vfx.object().getComponent<VFXColor>())
        recolour->ChangeColor(landed->rend->sharedMaterial()->getColor("_SColor"));
    vfx.transform().setPosition(hit->transform().position());
    vfx.object().setActive(true);
    vfx.play();
  }
}

void Shoot::TutorialTarget() {
  if (!GameManager::instance) return;
  // Goes through the list in order and stops at the first stickman not yet shot: with the first
  // shot and two more waiting, the first loses its arrow, the second gets one and the third is
  // left alone. ShootBullet relies on this arrow to accept a tutorial shot.
  for (auto& ref : GameManager::instance->stickmanList) {
    Stickmans* s = ref.get();
    if (!s) continue;
    if (s->isShooted) {
      if (s->arrow) s->arrow->setActive(false);
    } else {
      if (s->arrow) s->arrow->setActive(true);
      return;
    }
  }
}

void registerShooting(engine::World& world) {
  world.registry().add<Shoot>();
  nameLayers(world);  // the crate's file names them
  registerProjectiles(world);
  registerCrates(world);
  registerRopeTie(world);
  registerCameraControl(world);
}

}  // namespace gameplay
