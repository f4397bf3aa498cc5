// Crates. See crate.h.
#include "gameplay/crate.h"

#include "engine/core/registry.h"
#include "engine/core/scene_object.h"
#include "engine/physics/physics.h"
#include "gameplay/game_manager.h"

namespace gameplay {

void Crate::describe(engine::Fields& f) {
  f("onePiece", onePiece);
  f("pieces", pieces);
  f("blob", blob);
}

void Crate::explode() { burst(0.01f, 2); }

void Crate::explode(float power) {
  if (blob && LevelSettings::scr) blob->transform().setParent(&LevelSettings::scr->transform(), true);
  burst(power * 3, power * 2);
}

void Crate::burst(float strength, float radius) {
  if (onePiece) onePiece->setActive(false);
  if (auto* rb = object().getComponent<engine::Rigidbody>()) rb->setKinematic(true);
  if (auto* col = object().getComponent<engine::Collider>()) col->setEnabled(false);
  engine::Vec3 centre = transform().position();
  for (auto& piece : pieces) {
    if (!piece) continue;
    piece->setActive(true);
    if (auto* rb = piece->getComponent<engine::Rigidbody>()) {
      rb->setKinematic(false);
      rb->addExplosionForce(strength, centre, radius);
    }
    if (auto* col = piece->getComponent<engine::Collider>()) col->setEnabled(true);
  }
  callAfter(4, [this] { deactive(); });
}

void Crate::deactive() { object().setActive(false); }

void registerCrates(engine::World& world) { world.registry().add<Crate>(); }

}  // namespace gameplay
