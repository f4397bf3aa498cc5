// The tutorial hints. See tutorial.h.
#include "gameplay/tutorial.h"

#include "engine/core/scene_object.h"
#include "framework/sa.h"

namespace gameplay {

// A single index drives both kinds of hint: NextTutorial advances it and swaps the listed hints,
// while everyFrame polls it and shows the start hint only while it is negative.
engine::Ref<Tutorial> Tutorial::scr;

void Tutorial::describe(engine::Fields& f) {
  f("tutorials", tutorials);
  f("startHint", startHint);
}

void Tutorial::whenCreated() { scr = this; }

void Tutorial::everyFrame() {
  if (!startHint) return;
  bool show = currentTutorial < 0 && StandardAssets::SA::IsGame() && StandardAssets::SA::GetLevel() == 0;
  if (startHint->activeSelf() != show) startHint->setActive(show);
}

void Tutorial::NextTutorial() {
  if (StandardAssets::SA::GetLevel() != 0) return;
  const int count = int(tutorials.size());
  // With two hints the index goes -1, 0, 1, 2: the first call has nothing to hide, the third only
  // hides.
  if (currentTutorial >= 0 && currentTutorial < count)
    if (auto& hint = tutorials[std::size_t(currentTutorial)]) hint->setActive(false);
  ++currentTutorial;
  if (currentTutorial >= 0 && currentTutorial < count)
    if (auto& hint = tutorials[std::size_t(currentTutorial)]) hint->setActive(true);
}

}  // namespace gameplay
