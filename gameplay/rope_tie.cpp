// The rope tie. See rope_tie.h.
#include "gameplay/rope_tie.h"

#include "engine/audio/audio.h"
#include "engine/core/registry.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "gameplay/game_manager.h"

namespace gameplay {

using engine::Vec3;

void RopeBetweenTwoPoints::describe(engine::Fields& f) {
  f("solver", solver);
  f("ropeMaterial", ropeMaterial);
  f("attachment1", attachment1);
  f("attachment2", attachment2);
}

void RopeBetweenTwoPoints::Generate(engine::SceneObject* start, engine::SceneObject* end) {
  if (!start || !end) return;
  solver = GameManager::instance ? GameManager::instance->solver.get() : nullptr;

  auto& tr = transform();
  Vec3 a = start->transform().position(), b = end->transform().position();
  tr.setPosition((a + b) * 0.5f);
  tr.setRotation(engine::fromToRotation(engine::axis::right, b - a));

  blueprint_ = engine::RopeBlueprint::straight(tr.inverseTransformPoint(a), tr.inverseTransformPoint(b));
  blueprint_->name = object().name() + " blueprint";

  auto* rope = object().getComponent<engine::Rope>();
  renderer_ = object().getComponent<engine::RopeExtrudedRenderer>();
  if (!renderer_) renderer_ = &object().addComponent<engine::RopeExtrudedRenderer>();
  cursor = object().getComponent<engine::RopeCursor>();
  if (!cursor) cursor = &object().addComponent<engine::RopeCursor>();
  engine::Ref<engine::Rope> ropeRef(rope);
  renderer_->pointSource = [ropeRef]() -> const std::vector<Vec3>* {
    return ropeRef ? &ropeRef->particlePositions() : nullptr;
  };
  renderer_->restartLook();  // it lands sagging, then snaps taut

  if (attachment1) attachment1->setAttachmentType(engine::AttachmentType::Dynamic);
  if (attachment2) attachment2->setAttachmentType(engine::AttachmentType::Dynamic);
  renderer_->section = world().resources().load<engine::RopeSection>("DefaultRopeSection");
  if (rope) rope->setBlueprint(blueprint_);
  if (attachment1) {
    attachment1->setTarget(start);
    attachment1->setParticleGroup(blueprint_->group(0));
  }
  if (attachment2) {
    attachment2->setTarget(end);
    attachment2->setParticleGroup(blueprint_->group(1));
  }
  attOne = attachment1;
  attTwo = attachment2;

  if (solver) tr.setParent(&solver->transform(), true);
  if (LevelSettings::scr && LevelSettings::scr->ropeMat) renderer_->setMaterial(LevelSettings::scr->ropeMat);
  object().setActive(true);
  engine::audio::play(world(), "taut");
}

void RopeBetweenTwoPoints::everyFrame() {
  if (!attOne || !attTwo) return;  // not generated yet
  engine::SceneObject* one = attOne->target();
  engine::SceneObject* two = attTwo->target();
  // An end that is gone (destroyed) retires the rope just like one switched off.
  if (!one || !two || !one->activeInHierarchy() || !two->activeInHierarchy()) {
    object().setActive(false);
    if (one) one->setActive(false);
    if (two) two->setActive(false);
    return;
  }
  auto* rope = object().getComponent<engine::Rope>();
  if (!rope || !cursor) return;
  float length = rope->calculateLength();
  cursor->changeLength(length + (length / 1.2f - length) * 0.5f);
}

void registerRopeTie(engine::World& world) { world.registry().add<RopeBetweenTwoPoints>(); }

}  // namespace gameplay
