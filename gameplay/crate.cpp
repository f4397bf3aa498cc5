// Crates. See crate.h.
#include "gameplay/crate.h"

#include <algorithm>

#include "engine/audio/audio.h"
#include "engine/core/registry.h"
#include "engine/core/scene_object.h"
#include "engine/physics/physics.h"
#include "gameplay/game_manager.h"
#include "gameplay/stickmans.h"

namespace gameplay {

void Crate::describe(engine::Fields& f) {
  f("onePiece", onePiece);
  f("pieces", pieces);
  f("blob", blob);
}

void Crate::explode() {
  // A stickman still to be merged away must not vanish with the crate: hidden but still in the
  // stickman list, it would leave the level impossible to win. Other held objects go with it.
  if (blob)
    if (Stickmans* s = blob->getComponent<Stickmans>(); s && GameManager::instance) {
      auto& list = GameManager::instance->stickmanList;
      if (std::find(list.begin(), list.end(), engine::Ref<Stickmans>(s)) != list.end()) releaseBlob();
    }
  burst(0.01f, 2);
}

void Crate::explode(float power) {
  releaseBlob();
  burst(power * 3, power * 2);
}

void Crate::releaseBlob() {
  if (blob && LevelSettings::scr) blob->transform().setParent(&LevelSettings::scr->transform(), true);
}

void Crate::burst(float strength, float radius) {
  engine::audio::play(world(), "crate");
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
