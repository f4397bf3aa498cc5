// The game itself: what the game scene holds besides the framework's screens.
#pragma once

#include "engine/core/world.h"

namespace gameplay {

// Registers the gameplay component types, installs the haptic gate and adds the game scene's
// world (camera, light, the arena, the game manager, the level spawner, pools and effects) to
// every load of the game scene.
void registerGameplay(engine::World& world);

// The component types alone (for tests and tools that compose their own scenes).
void registerGameplayTypes(engine::World& world);

}  // namespace gameplay
