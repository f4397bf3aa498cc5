// The rope tie. See rope_tie.h.
#include "gameplay/rope_tie.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/audio/audio.h"
#include "engine/core/contact.h"
#include "engine/core/registry.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "gameplay/game_manager.h"
#include "gameplay/stickmans.h"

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
  shortest_ = std::numeric_limits<float>::max();
  stalled_ = 0;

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
  // The rope shortens by a share of its length per real second (the same in slow motion),
  // whatever the frame time, and never lengthens: a pair knocked apart is pulled back
  // together, not let go with the fling.
  float length = rope->calculateLength();
  float seconds = std::min(world().time().unscaledDeltaTime, engine::Time::kMaximumFrame);
  float shrink = std::pow(kShrinkPerFrame, std::max(0.f, seconds) * kFramesPerSecond);
  cursor->changeLength(std::min(rope->restLength(), length * shrink));
  if (length < kDrawTogetherLength) DrawTogether(*one, *two);

  // A tie whose rope stops shortening (the pair pulled against an obstacle between them) would
  // hold its pair, and the slow motion and close-up of a merge, for ever: after a while with no
  // progress it ends as if the two had touched.
  if (length < shortest_ * (1 - kProgress)) {
    shortest_ = length;
    stalled_ = 0;
  } else if ((stalled_ += world().time().unscaledDeltaTime) >= kStalledSeconds) {
    stalled_ = 0;
    MeetNow(*one, *two);
  }
}

void RopeBetweenTwoPoints::MeetNow(engine::SceneObject& one, engine::SceneObject& two) {
  engine::Ref<Stickmans> a(one.getComponentInParent<Stickmans>());
  engine::Ref<Stickmans> b(two.getComponentInParent<Stickmans>());
  if (!a || !b || a == b) return;
  // The contact each handler would get, at the first stickman's feet: a place on the ground
  // that is free of the obstacle.
  Vec3 at = a->transform().position();
  engine::Contact forA, forB;
  forA.other = &b->object();
  forB.other = &a->object();
  Vec3 n = a->transform().position() - b->transform().position();
  n = glm::dot(n, n) > 1e-8f ? glm::normalize(n) : Vec3(0, 0, 1);
  forA.points.push_back({at, n, 0});
  forB.points.push_back({at, -n, 0});
  if (a->object().activeInHierarchy()) a->onPhysicalContact(forA);
  if (a && b && b->object().activeInHierarchy()) b->onPhysicalContact(forB);
}

void RopeBetweenTwoPoints::DrawTogether(engine::SceneObject& one, engine::SceneObject& two) {
  // The balls sit where they landed, on the stickmen's sides, and the bodies do not turn: the
  // rope's ends can meet while the bodies still stand a hand apart, touching nothing, for ever.
  // A short rope slides its ends in to the middle of their bodies, so the rope pulls the
  // bodies themselves into each other, and their touch merges or bumps them.
  float k = engine::clamp01(kDrawInRate * world().time().deltaTime);
  for (engine::SceneObject* ball : {&one, &two}) {
    engine::Transform& t = ball->transform();
    engine::Transform* parent = t.parent();
    if (!parent || !parent->object().getComponent<Stickmans>()) continue;
    Vec3 p = t.localPosition();
    t.setLocalPosition({p.x * (1 - k), p.y, p.z * (1 - k)});
  }
}

void registerRopeTie(engine::World& world) { world.registry().add<RopeBetweenTwoPoints>(); }

}  // namespace gameplay
