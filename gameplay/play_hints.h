// Hints that guide play, drawn over the arena:
//   - the drag hint ("DRAG TO AIM" and "RELEASE TO SHOOT", one pill on each side of the
//     launcher's barrel) shows on the first levels only, and
//     fades out whenever shooting is not possible (the merge close-up and the blend back);
//   - on the tutorial level, the stickman with the arrow is pointed out: the arrow bobs over it
//     facing the camera, a hand shows the drag towards it when the finger has rested a moment,
//     and a marker at the screen's edge points at it while it is off-screen.
// The screen objects are found by name ("AimHint", "TutorialHand", "TargetEdgeMarker") when
// not set.
#pragma once

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace gameplay {

class Stickmans;

class PlayHints : public engine::Component {
  KM_COMPONENT(PlayHints)
 public:
  int dragHintLevels = 3;     // levels, from the first, that show the drag hint
  float handDelay = 1.2f;     // real seconds of an idle finger before the hand shows the drag
  float handLoop = 1.6f;      // seconds of one shown drag
  float arrowBob = 0.35f;     // how far the arrow bobs, in world units
  float edgeMargin = 56;      // canvas units between the edge marker and the screen's edge
  engine::Ref<engine::SceneObject> dragHint;
  engine::Ref<engine::SceneObject> hand;
  engine::Ref<engine::SceneObject> edgeMarker;

  void describe(engine::Fields& f) override;
  void beforeFirstFrame() override;
  void afterEveryFrame() override;

  // The stickman the tutorial points at now (its arrow shown, not yet shot), if any.
  static Stickmans* pointedAt();
  float dragHintAlpha() const { return dragAlpha_; }

 private:
  void updateDragHint(bool canShoot, float dt);
  void updatePointer(bool canShoot, float dt);
  void placeOnScreen(engine::SceneObject& o, engine::Vec2 pixels) const;

  float dragAlpha_ = 1;
  float idle_ = 0, handTime_ = 0;
  engine::Ref<engine::SceneObject> bobbing_;  // the arrow bobbing now
  float bobBaseY_ = 0;
  float bobTime_ = 0;
};

void registerPlayHints(engine::World& world);

}  // namespace gameplay
