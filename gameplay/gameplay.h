// The game itself: what the game scene holds besides the framework's screens.
#pragma once

#include "engine/core/world.h"

namespace gameplay {

// The scene file of the arena: camera, light, the field, the game manager, the level spawner,
// pools and effects.
inline constexpr const char* kArenaScene = "Scenes/Arena";

// Registers the gameplay component types and installs the haptic gate; once the game scene
// stands, the game manager binds the screens it reads.
void registerGameplay(engine::World& world);

// Builds the arena into the current scene (the game scene's first builder).
void buildArena(engine::World& world);

// The component types alone (for tests and tools that compose their own scenes).
void registerGameplayTypes(engine::World& world);

}  // namespace gameplay
