// The rope-ball: the gun's projectile. Shooting puts it on the shoot point and starts one of
// two flights, each 0.5 s of game time and homing in on its target as it moves:
//   SendTarget  to a stickman: the ball stays on it (as its child) as one end of a rope and
//               reports the landing to Shoot::HitTarget, once per showing
//   SendCrate   to a crate: the ball is hidden and the crate bursts weakly
// `target` is the offset from the target's position to the point hit, fixed in world space at
// the shot.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"

namespace gameplay {

class Bullet : public engine::Component {
  KM_COMPONENT(Bullet)
 public:
  static constexpr float kFlightSeconds = 0.5f;

  void whenEnabled() override { isOnce = true; }

  void ShootTarget(engine::Vec3 target, engine::SceneObject* parentTarget);
  void ShootCrate(engine::Vec3 target, engine::SceneObject* parentTarget);
  engine::Routine SendTarget(engine::Vec3 target, engine::Ref<engine::SceneObject> parentTarget);
  engine::Routine SendCrate(engine::Vec3 target, engine::Ref<engine::SceneObject> parentTarget);
  engine::Routine Fly(engine::Vec3 target, engine::Ref<engine::SceneObject> parentTarget);

  bool canReport() const { return isOnce; }

 private:
  bool isOnce = true;
};

void registerProjectiles(engine::World& world);

}  // namespace gameplay
