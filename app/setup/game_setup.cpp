// Installs every module into the world. Each module offers one install or register call;
// the order matters only where a system must step before another in the same phase.
#include "app/setup/game_setup.h"

#include <filesystem>

#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/resources.h"
#include "framework/framework.h"
#include "gameplay/gameplay.h"
#include "ui/register.h"
#include "engine/animation/animation.h"
#include "engine/input/input.h"
#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"
#include "engine/packages/rope/rope.h"
#include "engine/packages/vcam/virtual_camera.h"
#include "engine/packages/water/water.h"
#include "engine/render/render_system.h"
#include "engine/ui/ui_system.h"

namespace app {

std::string defaultAssetsDir() {
#ifdef KM_DEFAULT_ASSETS_DIR
  if (std::filesystem::is_directory(KM_DEFAULT_ASSETS_DIR)) return KM_DEFAULT_ASSETS_DIR;
#endif
  return "assets";
}

void setUpGame(engine::World& world, const GameOptions& options) {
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
  engine::registerRender(world, options.headless, options.width, options.height);
  engine::registerVirtualCameras(world);  // after render: it moves the main camera before drawing
  engine::registerWater(world);
  engine::registerUiToolkit(world);

  // Framework, gameplay and the UI framework. The game scene is built in this order: the
  // arena with its camera first, so that the screens' camera fits find the camera.
  StandardAssets::registerFramework(world, StandardAssets::FrameworkOptions{options.dataDir});
  gameplay::registerGameplay(world);
  StandardAssets::registerUi(world);
}

}  // namespace app
