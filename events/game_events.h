// The game's level events: raised when a level starts and when it ends (with whether it was
// won); every scene change drops their subscribers. The framework hub offers them as
// SA.onStart and SA.onEnd.
#pragma once

#include "engine/core/event.h"

namespace StandardAssets {

struct GameEvents {
  static engine::Event<> onStart;
  static engine::Event<bool> onEnd;
};

}  // namespace StandardAssets
