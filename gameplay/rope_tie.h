// The rope tie: a pooled rope object that, once generated between two rope-balls, pulls the
// two tied stickmen together by shortening itself at a steady rate, never lengthening (once
// short, its ends slide in to the middle of their bodies, so that the bodies touch; a rope that
// stops shortening ends its tie as if they had), and switches itself off (with both rope-balls)
// as soon as either end is no longer active in the hierarchy.
//
// The rope template carries a Rope, two ParticleAttachments (attachment1, attachment2) and
// this component; Generate adds the extruded renderer and the rope cursor.
#pragma once

#include <memory>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/object.h"
#include "engine/packages/rope/rope.h"
#include "engine/render/material.h"
#include "engine/render/rope_renderer.h"

namespace gameplay {

class RopeBetweenTwoPoints : public engine::Component {
  KM_COMPONENT(RopeBetweenTwoPoints)
 public:
  engine::Ref<engine::SceneObject> solver;  // the level's rope solver, set by Generate
  std::shared_ptr<engine::Material> ropeMaterial;  // not read: the level's rope material wins
  engine::Ref<engine::ParticleAttachment> attOne;
  engine::Ref<engine::ParticleAttachment> attTwo;
  engine::Ref<engine::ParticleAttachment> attachment1;  // on the template: the first end
  engine::Ref<engine::ParticleAttachment> attachment2;  // on the template: the second end
  engine::Ref<engine::RopeCursor> cursor;

  void describe(engine::Fields& f) override;
  void everyFrame() override;

  // Builds and shows a rope between the anchors `start` and `end` (the two rope-balls).
  // Nothing happens when either is missing.
  void Generate(engine::SceneObject* start, engine::SceneObject* end);

  // The blueprint the rope was generated from.
  const std::shared_ptr<engine::RopeBlueprint>& blueprint() const { return blueprint_; }

  // The rope's rest length goes to this share of its length every 1/kFramesPerSecond real s.
  static constexpr float kShrinkPerFrame = 11.f / 12.f;
  static constexpr float kFramesPerSecond = 60.f;
  // Below this length the rope's ends slide in to the middle of their stickmen, at this rate.
  static constexpr float kDrawTogetherLength = 0.15f;  // units
  static constexpr float kDrawInRate = 4.f;            // of what is left, per second
  // A rope that has not become shorter by kProgress of its length for kStalledSeconds of real
  // time ends its tie as if the pair had touched (a merge or a bump).
  static constexpr float kProgress = 0.02f;
  static constexpr float kStalledSeconds = 1.5f;

 private:
  void DrawTogether(engine::SceneObject& one, engine::SceneObject& two);
  void MeetNow(engine::SceneObject& one, engine::SceneObject& two);

  std::shared_ptr<engine::RopeBlueprint> blueprint_;
  engine::Ref<engine::RopeExtrudedRenderer> renderer_;
  float shortest_ = 1e30f;  // the shortest length the rope has had, for the stall watch
  float stalled_ = 0;   // real seconds since it last became shorter
};

void registerRopeTie(engine::World& world);

}  // namespace gameplay
