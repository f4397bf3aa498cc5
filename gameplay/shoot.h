// Aiming and shooting. One Shoot per game scene (Shoot::scr).
//
// Every frame a ray from the main camera through the fixed aim marker draws the dotted
// trajectory from the gun's muzzle to what the marker covers and outlines the stickman under
// it. On release (CameraController calls ShootBullet) a rope-ball from the BulletPool flies
// to the crate under the marker, or else to the stickman. Landings on stickmen are paired in
// the order they arrive: the second one ties the two stickmen with a rope from the
// ObjectPool, decides whether they may merge and may start the merge close-up in slow
// motion. A tied stickman moves to layer 9, out of reach of every aim ray.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/core/scene_file.h"
#include "engine/render/renderer.h"
#include "gameplay/layers.h"

namespace gameplay {

class Stickmans;


class Shoot : public engine::Component {
  KM_COMPONENT(Shoot)
 public:
  static engine::Ref<Shoot> scr;

  engine::Ref<engine::SceneObject> targetOne;  // the rope-ball that landed first
  engine::Ref<engine::SceneObject> targetTwo;  // the rope-ball that landed second
  int currentTarget = 0;                       // 0: next landing is a first end; 1: a second
  engine::Ref<engine::SceneObject> aim;        // the fixed marker (found in the UI when unset)
  engine::Ref<engine::Outline> lastStick;      // hover outline of the stickman aimed at last
  int numOfTrajectoryPoints = 30;
  std::vector<engine::Ref<engine::SceneObject>> trajectoryPoints;
  std::shared_ptr<engine::Template> TrajectoryPointPrefeb;
  engine::Ref<engine::SceneObject> TrajectoryParent;

  void describe(engine::Fields& f) override;
  void whenCreated() override;
  void beforeFirstFrame() override;
  void everyFrame() override;

  // Fires at what lies under the marker (crates first, then stickmen).
  void ShootBullet();
  // A rope-ball (`hit`) has landed on a stickman.
  void HitTarget(engine::SceneObject* hit);
  // Shows the tutorial arrow on the first stickman not yet shot.
  void TutorialTarget();

  // The marker's centre in screen pixels.
  engine::Vec2 aimScreenPosition();
  // The merge test of a tie: same type and scale, or (sameColor) the same material.
  static bool mayMerge(const Stickmans& a, const Stickmans& b, bool sameColor);
  // The merge stages (mergeCount) whose ties start slow motion.
  const std::vector<int>& slowMotionMergeNumbers() const { return slowMotionMerges; }

 private:
  void setTrajectoryPoints(engine::Vec3 startPos, engine::Vec3 endPos, int amount);
  engine::Routine PopUp(engine::Ref<engine::SceneObject> pop);
  // Takes a rope-ball, puts it on the muzzle and returns it shown; nullptr when none is left.
  engine::SceneObject* takeBall();
  void aimAt();

  std::vector<int> slowMotionMerges{1, 2, 3, 4, 5, 6};
  bool tutorial = false;
  bool poppedScaleKnown_ = false;
  engine::Vec3 poppedScale_{1};  // the muzzle's own size, restored by every pop
};

// Registers every shooting, projectile, crate, rope and camera component type.
void registerShooting(engine::World& world);

}  // namespace gameplay
