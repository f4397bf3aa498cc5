// Installs the framework into a world: its component and asset types, the persistent data
// folder, the alert dialog system and the two scenes of the build:
//   0 "Loading": the bootstrap object (Initialize), the black cover, the fill bar and the fade
//     overlay;
//   1 "Game": whatever the game adds through addGameSceneBuilder, plus a fade overlay (the
//     framework's scene reload fades out through it).
#pragma once

#include <string>

#include "engine/core/world.h"

namespace StandardAssets {

struct FrameworkOptions {
  std::string dataDir;  // persistent data folder; empty: the platform's per-user folder
  bool developer = false;  // a developer run: the developer panel can be opened
};

void registerFramework(engine::World& world, const FrameworkOptions& options);

// Adds a builder of the world's game scene content; builders run in the order added, every time
// the game scene is loaded. The list belongs to the world.
void addGameSceneBuilder(engine::World& world, engine::SceneBuilder builder);
void clearGameSceneBuilders(engine::World& world);

// Build index and name of the framework's scenes.
inline constexpr int kLoadingScene = 0;
inline constexpr int kGameScene = 1;

// Builders of the scenes' framework objects, for tests that compose their own scenes.
engine::SceneObject& buildBootstrap(engine::World& world);
engine::SceneObject& buildFadeOverlay(engine::World& world);
void buildLoadingScene(engine::World& world);
void buildGameScene(engine::World& world);

}  // namespace StandardAssets
