// The first level's guided tutorial: hints shown one after another.
//
// The hints are scene objects of the game scene; Tutorial only decides which one is visible.
// Aiming calls NextTutorial each time a rope-ball lands on a stickman on the tutorial level
// (saved level index 0); on any other level it changes nothing. The start hint (what to do
// first) shows while a game runs on the tutorial level and nothing has landed yet.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/object.h"

namespace gameplay {

class Tutorial : public engine::Component {
  KM_COMPONENT(Tutorial)
 public:
  static engine::Ref<Tutorial> scr;

  std::vector<engine::Ref<engine::SceneObject>> tutorials;  // hints in the order shown
  engine::Ref<engine::SceneObject> startHint;               // before the first landing

  void describe(engine::Fields& f) override;
  void whenCreated() override;
  void everyFrame() override;

  // Hides the hint shown last and shows the next one; past the last hint nothing is shown and
  // the index goes on counting.
  void NextTutorial();
  // The tutorial step shown now.
  int tutorialStep() const { return currentTutorial; }

 private:
  int currentTutorial = -1;  // the hint shown last; -1: none yet
};

}  // namespace gameplay
