// Framework registration and the framework's scene content. See framework.h.
#include "framework/framework.h"

#include <vector>

#include "engine/core/registry.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"
#include "engine/packages/alert/alert.h"
#include "engine/services/data_folder.h"
#include "events/ad_script.h"
#include "events/event_script.h"
#include "framework/initialize.h"
#include "framework/load_script.h"
#include "framework/sa.h"
#include "framework/settings_data.h"

namespace StandardAssets {
namespace {

std::vector<engine::SceneBuilder>& gameBuilders() {
  static std::vector<engine::SceneBuilder> builders;
  return builders;
}

}  // namespace

void addGameSceneBuilder(engine::SceneBuilder builder) { gameBuilders().push_back(std::move(builder)); }
void clearGameSceneBuilders() { gameBuilders().clear(); }

engine::SceneObject& buildBootstrap(engine::World& world) {
  engine::SceneObject& o = world.createObject("Bootstrap");
  o.addComponent<Initialize>();
  return o;
}

engine::SceneObject& buildFadeOverlay(engine::World& world) {
  engine::SceneObject& o = world.createObject("Fade");
  o.addComponent<FadeScript>();
  return o;
}

void buildLoadingScene(engine::World& world) {
  buildBootstrap(world);
  engine::SceneObject& cover = world.createObject("LoadingCover");
  cover.addComponent<LoadBlackImage>();
  buildFadeOverlay(world);
}

void buildGameScene(engine::World& world) {
  for (auto& b : gameBuilders()) b(world);
  buildFadeOverlay(world);
}

void registerFramework(engine::World& world, const FrameworkOptions& options) {
  if (!options.dataDir.empty()) engine::services::setDataFolder(options.dataDir);

  registerSettingsAssets(world.resources());
  auto& r = world.registry();
  r.add<Initialize>();
  r.add<SA>();
  r.add<Development>();
  r.add<OtherSettings>();
  r.add<SDKScript>();
  r.add<LoadScript>();
  r.add<LoadScript::DirectlyLoad>();
  r.add<LoadScript::AsyncLoad>();
  r.add<FadeScript>();
  r.add<LoadFillBar>();
  r.add<LoadBlackImage>();
  r.add<DisableOnRelease>();
  r.add<EventScript>();
  r.add<AdScript>();

  if (!world.system<engine::alert::AlertSystem>()) world.addSystem<engine::alert::AlertSystem>();

  world.registerScene(kLoadingScene, "Loading", buildLoadingScene);
  world.registerScene(kGameScene, "Game", buildGameScene);
}

}  // namespace StandardAssets
