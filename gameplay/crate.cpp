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
  f("burstSpeed", burstSpeed);
  f("strongBurstSpeed", strongBurstSpeed);
  f("burstLift", burstLift);
  f("burstSpin", burstSpin);
}

void Crate::beforeFirstFrame() {
  // Walking about, a held stickman would leave through the walls.
  if (Stickmans* s = blob ? blob->getComponent<Stickmans>() : nullptr; s && !s->hide) {
    s->hide = true;
    heldStill_ = true;
  }
}

void Crate::explode() {
  // A stickman still to be merged away must not vanish with the crate: hidden but still in the
  // stickman list, it would leave the level impossible to win. Other held objects go with it.
  if (blob)
    if (Stickmans* s = blob->getComponent<Stickmans>(); s && GameManager::instance) {
      auto& list = GameManager::instance->stickmanList;
      if (std::find(list.begin(), list.end(), engine::Ref<Stickmans>(s)) != list.end()) releaseBlob();
    }
  burst(0.01f, 2, burstSpeed);
}

void Crate::explode(float power) {
  releaseBlob();
  burst(power * 3, power * 2, strongBurstSpeed);
}

void Crate::releaseBlob() {
  if (!blob || !LevelSettings::scr) return;
  blob->transform().setParent(&LevelSettings::scr->transform(), true);
  if (heldStill_)
    if (Stickmans* s = blob->getComponent<Stickmans>()) s->hide = false;
  heldStill_ = false;
}

void Crate::burst(float strength, float radius, float speed) {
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
      // Out from the middle of the crate and up, whatever the physics step.
      engine::Vec3 out = piece->transform().position() - (centre + engine::Vec3(0, 0.5f, 0));
      out.y = 0;
      out = engine::safeNormalize(out);
      if (glm::length(out) < 0.5f) out = world().random().insideUnitSphere() * engine::Vec3(1, 0, 1);
      engine::Vec3 dir = engine::safeNormalize(out + engine::Vec3(0, std::max(0.f, burstLift), 0));
      rb->addForce(dir * speed * world().random().range(0.8f, 1.1f), engine::ForceMode::velocityChange);
      rb->addTorque(world().random().insideUnitSphere() * burstSpin, engine::ForceMode::velocityChange);
    }
    if (auto* col = piece->getComponent<engine::Collider>()) col->setEnabled(true);
  }
  callAfter(4, [this] { deactive(); });
}

void Crate::deactive() { object().setActive(false); }

void registerCrates(engine::World& world) { world.registry().add<Crate>(); }

}  // namespace gameplay
