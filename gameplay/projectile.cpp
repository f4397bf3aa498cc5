// The rope-ball. See projectile.h.
#include "gameplay/projectile.h"

#include "engine/audio/audio.h"
#include "engine/core/registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "gameplay/crate.h"
#include "gameplay/shoot.h"
#include "gameplay/stickmans.h"

namespace gameplay {

using engine::Vec3;

void Bullet::ShootTarget(Vec3 target, engine::SceneObject* parentTarget) {
  startRoutine(SendTarget(target, parentTarget));
}

void Bullet::ShootCrate(Vec3 target, engine::SceneObject* parentTarget) {
  startRoutine(SendCrate(target, parentTarget));
}

// The flight both landings share: half a second homing in on the target's point (the target may
// move meanwhile), ending exactly on it. Ends early when the target is destroyed.
engine::Routine Bullet::Fly(Vec3 target, engine::Ref<engine::SceneObject> parentTarget) {
  float elapsed = 0;
  const float duration = kFlightSeconds;
  Vec3 start = transform().position();
  while (elapsed < duration && parentTarget) {
    Vec3 end = parentTarget->transform().position() + target;
    transform().setPosition(start + (end - start) * engine::clamp01(elapsed / duration));
    elapsed += world().time().deltaTime;
    co_await engine::nextFrame();
  }
  if (parentTarget) transform().setPosition(parentTarget->transform().position() + target);
}

engine::Routine Bullet::SendTarget(Vec3 target, engine::Ref<engine::SceneObject> parentTarget) {
  co_await Fly(target, parentTarget);
  // A stickman destroyed during the flight leaves nothing to tie: the ball just drops out.
  if (!parentTarget) {
    object().setActive(false);
    co_return;
  }
  if (!isOnce) co_return;
  isOnce = false;
  transform().setParent(&parentTarget->transform(), true);
  engine::audio::play(world(), "land");
  if (auto* stickman = parentTarget->getComponent<Stickmans>()) stickman->ropeConnect = &object();
  if (Shoot::scr) Shoot::scr->HitTarget(&object());
}

engine::Routine Bullet::SendCrate(Vec3 target, engine::Ref<engine::SceneObject> parentTarget) {
  co_await Fly(target, parentTarget);
  object().setActive(false);
  if (parentTarget)
    if (auto* crate = parentTarget->getComponent<Crate>()) crate->explode();
}

void registerProjectiles(engine::World& world) { world.registry().add<Bullet>(); }

}  // namespace gameplay
