// The game itself: what the game scene holds besides the framework's screens.
#pragma once

#include "engine/core/world.h"

namespace gameplay {

// Adds the game scene's world (camera, light, the arena) to every load of the game scene.
void registerGameplay(engine::World& world);

}  // namespace gameplay
