// Knot & Merge for the host. Each module offers one install or register call; the order
// matters only where a system must step before another in the same phase.
#include "game/knotmerge.h"

#include <filesystem>

#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/resources.h"
#include "framework/framework.h"
#include "framework/print_save.h"
#include "framework/sa.h"
#include "game/autoplay.h"
#include "game/monkey.h"
#include "gameplay/gameplay.h"
#include "ui/register.h"
#include "engine/animation/animation.h"
#include "engine/audio/audio.h"
#include "engine/input/input.h"
#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"
#include "engine/packages/rope/rope.h"
#include "engine/packages/vcam/virtual_camera.h"
#include "engine/packages/water/water.h"
#include "engine/render/render_system.h"
#include "engine/ui/ui_system.h"

namespace knotmerge {

std::string defaultAssetsDir() {
#ifdef KM_DEFAULT_ASSETS_DIR
  if (std::filesystem::is_directory(KM_DEFAULT_ASSETS_DIR)) return KM_DEFAULT_ASSETS_DIR;
#endif
  return "assets";
}

void setUpGame(engine::World& world, const km::GameOptions& options) {
  world.resources().setRoot(options.assetsDir);
  world.random().seed(options.seed);

  // Engine modules.
  // First: it steps before every other system in beginFrame. The window loop keeps the
  // screen size current; headless runs keep the one asked for.
  engine::registerInput(world).setScreenSize({float(options.width), float(options.height)});
  engine::registerPhysics(world);
  engine::registerRope(world);  // steps inside the physics steps
  engine::registerNavigation(world);  // agents move before animators pose them (afterUpdates)
  engine::registerAnimation(world);
  engine::registerRender(world, options.headless, options.width, options.height, options.title);
  engine::registerVirtualCameras(world);  // after render: it moves the main camera before drawing
  engine::registerWater(world);
  engine::registerUiToolkit(world);
  engine::audio::registerAudio(world, options.headless);  // before the framework applies the preferences

  // Framework, gameplay and the UI framework. The game scene is built in this order: the
  // arena with its camera first, so that the screens' camera fits find the camera.
  StandardAssets::registerFramework(world, StandardAssets::FrameworkOptions{options.dataDir, options.developer});
  gameplay::registerGameplay(world);
  StandardAssets::registerUi(world);
  StandardAssets::addGameSceneBuilder(world, gameplay::buildArena);
  StandardAssets::addGameSceneBuilder(world, StandardAssets::buildGameUi);
}

km::Game game() {
  km::Game g;
  g.program = "knotmerge";
  g.title = "Knot & Merge";
  g.about = "Knot & Merge: tie stickmen together and merge them.";
  g.dataFolder = "KnotMerge";
  g.assetsDir = defaultAssetsDir();
  g.firstScene = StandardAssets::kLoadingScene;
  g.setUp = setUpGame;
  g.printSave = [](const km::GameOptions& o) { return StandardAssets::printSave(o.dataDir, o.assetsDir); };
  g.printSaveHelp = "print the save record as five name=value lines and exit";
  g.moments = AutoplayBot::kMoments;
  g.makeBot = [](engine::World& world, std::int64_t levels) -> std::unique_ptr<km::Bot> {
    return std::make_unique<AutoplayBot>(world, levels);
  };
  g.runProblem = [] { return StandardAssets::SA::Hide::SaveProblem(); };
  g.makeMonkey = [](engine::World& world, std::uint64_t seed) -> std::unique_ptr<km::Monkey> {
    return std::make_unique<Monkey>(world, seed);
  };
  return g;
}

}  // namespace knotmerge
