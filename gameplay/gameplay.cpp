// The game scene's world: the arena the levels are played in, from its scene file.
#include "gameplay/gameplay.h"

#include "engine/core/scene_file.h"
#include "framework/framework.h"

namespace gameplay {

void registerGameplay(engine::World&) {
  static bool added = false;  // the game scene's builders are kept for the whole run
  if (added) return;
  added = true;
  StandardAssets::addGameSceneBuilder([](engine::World& w) { engine::buildSceneFromAsset(w, "Scenes/Arena"); });
}

}  // namespace gameplay
