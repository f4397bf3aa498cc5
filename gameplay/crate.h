// Crates: breakable boxes that may hold a stickman. Shown whole (onePiece) until they burst
// into their pieces, which an explosion throws apart; 4 s of game time after a burst the
// whole crate is hidden.
//
//   explode()       the weak burst, when a rope-ball hits the crate
//   explode(power)  the strong burst, when the stickman inside is tied: the held object
//                   (blob) first moves to the level settings' object, so it is not hidden
//                   with the crate
// The crate's own object has a body and a collider on layer 7, which shots aim at.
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

  void describe(engine::Fields& f) override;

  void explode();
  void explode(float power);

 private:
  void burst(float strength, float radius);
  void releaseBlob();  // moves the held object out, keeping its world placement
  void deactive();
};

void registerCrates(engine::World& world);

}  // namespace gameplay
