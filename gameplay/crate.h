// Crates: breakable boxes that may hold a stickman. Shown whole (onePiece) until they burst
// into their pieces, which an explosion throws apart; 4 s of game time after a burst the
// whole crate is hidden.
//
//   explode()       the weak burst, when a rope-ball hits the crate
//   explode(power)  the strong burst, when the stickman inside is tied: the held object
//                   (blob) first moves to the level settings' object, so it is not hidden
//                   with the crate
// The crate's own object has a body and a collider on layer 7, which shots aim at.
//
// Besides the explosion force, a burst sends every piece off at burstSpeed (strongBurstSpeed for
// a strong one) away from the crate's centre and upwards, spinning: the force lasts one physics
// step, so on its own it would barely move a piece in a weak burst and would move it a quarter as
// far in slow motion's short step. A stickman held in the crate stands still there (it does not
// wander through the walls) until a burst lets it out.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/object.h"

namespace gameplay {

class Crate : public engine::Component {
  KM_COMPONENT(Crate)
 public:
  engine::Ref<engine::SceneObject> onePiece;
  std::vector<engine::Ref<engine::SceneObject>> pieces;
  engine::Ref<engine::SceneObject> blob;
  float burstSpeed = 3.5f;        // m/s, weak burst
  float strongBurstSpeed = 6.f;   // m/s, strong burst
  float burstLift = 0.8f;         // upward share of a piece's direction
  float burstSpin = 540;          // degrees a second, at most, about a random axis

  void describe(engine::Fields& f) override;
  void beforeFirstFrame() override;

  void explode();
  void explode(float power);

 private:
  void burst(float strength, float radius, float speed);
  void releaseBlob();  // moves the held object out, keeping its world placement
  void deactive();
  bool heldStill_ = false;  // the crate set the held stickman's `hide`
};

void registerCrates(engine::World& world);

}  // namespace gameplay
