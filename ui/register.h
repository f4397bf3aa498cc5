// Installs the UI framework into a world: its component types and the operations that buttons
// and other widgets can be bound to in scene files.
#pragma once

#include "engine/core/world.h"

namespace StandardAssets {

// The scene file of the game scene's screens.
inline constexpr const char* kGameUiScene = "Scenes/Game UI";

void registerUi(engine::World& world);
// Builds the game scene's screens into the current scene (the game scene's builder after the
// arena).
void buildGameUi(engine::World& world);
// The screen position of the fixed aim marker, in pixels from the bottom-left corner (the
// middle of the screen when the game overlay is not there).
engine::Vec2 aimMarkerScreenPosition(const engine::World& world);

}  // namespace StandardAssets
