// The game scene's world: the arena the levels are played in, from its scene file, and the
// gameplay component types its files name.
#include "gameplay/gameplay.h"

#include "engine/core/registry.h"
#include "engine/core/scene_file.h"
#include "framework/framework.h"
#include "gameplay/camera_control.h"
#include "gameplay/effects.h"
#include "gameplay/reveal_figure.h"
#include "gameplay/game_manager.h"
#include "gameplay/level_spawn_point.h"
#include "gameplay/play_hints.h"
#include "gameplay/pools.h"
#include "gameplay/shoot.h"
#include "gameplay/stickmans.h"
#include "gameplay/tutorial.h"
#include "ui/ui_event.h"

namespace gameplay {

namespace {

// The gameplay operations a scene may bind to its controls.
void registerGameplayOperations(engine::World& world) {
  using StandardAssets::registerUiOperation;
  registerUiOperation<GameManager>(world, "EventTutorial",
                                   [](GameManager& gm, const std::string& step) { gm.EventTutorial(step); });
  registerUiOperation<GameManager>(world, "EventCustomExample",
                                   [](GameManager& gm, const std::string&) { gm.EventCustomExample(); });
  registerUiOperation<Settings>(world, "AddValues", [](Settings& s, const std::string&) { s.AddValues(); });
}

}  // namespace

void registerGameplayTypes(engine::World& world) {
  engine::ComponentRegistry& r = world.registry();
  r.add<GameManager>();
  r.add<LevelSpawnManager>();
  r.add<LevelSettings>();
  r.add<LevelSpawnPoint>();
  r.add<BulletPool>();
  r.add<ObjectPool>();
  r.add<MoneyPool>();
  r.add<StickmanPool>();
  r.add<Tutorial>();
  r.add<VFXColor>();
  r.add<SlowmoToggler>();
  r.add<SquashStretch>();
  registerRevealFigure(world);
  registerShooting(world);
  registerStickmen(world);
  registerPlayHints(world);
  registerGameplayOperations(world);
}

void registerGameplay(engine::World& world) {
  registerGameplayTypes(world);
  // The gate is closed from the start: no pattern plays until a game manager has run 0.1 s.
  installHapticGate();
  // The screens are built after the arena: once the whole game scene stands, the game manager
  // finds the coin texts and the reward screen by name.
  world.sceneLoaded += [&world](int index) {
    if (index != StandardAssets::kGameScene) return;
    if (GameManager* gm = GameManager::instance.get(); gm && &gm->world() == &world) gm->BindScreens();
  };
}

void buildArena(engine::World& world) { engine::buildSceneFromAsset(world, kArenaScene); }

}  // namespace gameplay
