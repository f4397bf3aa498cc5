// Framework registration and the framework's scene content. See framework.h.
#include "framework/framework.h"

#include <vector>

#include "engine/core/registry.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"
#include "engine/packages/alert/alert.h"
#include "engine/services/analytics.h"
#include "engine/services/data_folder.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "events/ad_script.h"
#include "events/event_script.h"
#include "framework/developer_run.h"
#include "framework/initialize.h"
#include "framework/load_script.h"
#include "framework/preferences.h"
#include "framework/sa.h"
#include "framework/settings_data.h"

namespace StandardAssets {
namespace {

// Builds the loading and game scenes in code and registers everything they need with a world.
// registerFramework() must run first: it adds the component types and systems, then ties the two
// build indices to buildLoadingScene() and buildGameScene(). The game's own builders wait in a
// list kept in the world's state, and each load of the game scene runs them again. Both scenes end
// with a fade overlay, through which the loaders and scene changes fade.
struct GameSceneBuilders {
  std::vector<engine::SceneBuilder> list;
};

}  // namespace

void addGameSceneBuilder(engine::World& world, engine::SceneBuilder builder) {
  world.state<GameSceneBuilders>().list.push_back(std::move(builder));
}
void clearGameSceneBuilders(engine::World& world) { world.state<GameSceneBuilders>().list.clear(); }

engine::SceneObject& buildBootstrap(engine::World& world) {
  engine::SceneObject& o = world.createObject("Bootstrap");
  o.addComponent<Initialize>();
  return o;
}

namespace {

engine::SceneObject& uiElement(engine::World& world, const char* name, engine::SceneObject* parent,
                               engine::Color color) {
  engine::SceneObject& o = world.createObject(name, parent);
  // Fills the parent by default; a caller that wants another shape, such as the bar's track,
  // changes the anchors afterwards.
  o.addComponent<engine::RectTransform>().stretch();
  o.addComponent<engine::Image>().color = color;
  return o;
}

engine::SceneObject& canvas(engine::World& world, const char* name, int sortingOrder) {
  engine::SceneObject& o = world.createObject(name);
  o.addComponent<engine::RectTransform>();
  o.addComponent<engine::Canvas>().sortingOrder = sortingOrder;
  return o;
}

}  // namespace

engine::SceneObject& buildFadeOverlay(engine::World& world) {
  // The order 1000 against the loading canvas's 900 puts the fade over the bar and the cover.
  engine::SceneObject& c = canvas(world, "FadeCanvas", 1000);
  engine::SceneObject& o = uiElement(world, "Fade", &c, engine::Color::black());
  // Added after the image, because FadeScript looks up the image on its object as it is created;
  // the other way round its link would be empty and the fade invisible.
  o.addComponent<FadeScript>();
  return o;
}

void buildLoadingScene(engine::World& world) {
  // The bootstrap comes first, so that Initialize has its turn before the loading visuals are
  // created.
  buildBootstrap(world);
  engine::SceneObject& c = canvas(world, "LoadingCanvas", 900);
  uiElement(world, "LoadingBackground", &c, engine::Color(0.11f, 0.12f, 0.16f, 1));
  // The bar: a dark track across the lower third with the fill inside it.
  engine::SceneObject& track = uiElement(world, "FillBarTrack", &c, engine::Color(0.2f, 0.22f, 0.28f, 1));
  auto* trackRect = track.getComponent<engine::RectTransform>();
  // The side anchors span 70% of the width and the equal heights give no height of their own, so
  // sizeDelta supplies it: on a canvas 1000 units wide the track is 700 by 24.
  trackRect->anchorMin = {0.15f, 0.3f};
  trackRect->anchorMax = {0.85f, 0.3f};
  trackRect->sizeDelta = {0, 24};
  trackRect->anchoredPosition = {0, 0};
  engine::SceneObject& fill = uiElement(world, "FillBar", &track, engine::Color(0.98f, 0.78f, 0.22f, 1));
  fill.getComponent<engine::RectTransform>()->stretch({3, 3}, {3, 3});
  auto* fillImage = fill.getComponent<engine::Image>();
  // As a filled image, the bar grows through its fill amount, which LoadFillBar drives, while its
  // rectangle keeps its size.
  fillImage->type = engine::ImageType::filled;
  fillImage->fillMethod = engine::FillMethod::horizontal;
  // The bar is added while its object is inactive, so that it is created with its fill set.
  fill.setActive(false);
  fill.addComponent<LoadFillBar>().fillImage = fillImage;
  fill.setActive(true);
  // The plain cover over the bar, shown with the black loading style.
  uiElement(world, "LoadingCover", &c, engine::Color::black()).addComponent<LoadBlackImage>();
  buildFadeOverlay(world);
}

void buildGameScene(engine::World& world) {
  // A copy: a builder may add another one for the next load.
  std::vector<engine::SceneBuilder> builders = world.state<GameSceneBuilders>().list;
  for (auto& b : builders) b(world);
  // Built after the game's content. On creation the overlay makes itself the current one and
  // starts at full black, so the new scene fades in.
  buildFadeOverlay(world);
}

void registerFramework(engine::World& world, const FrameworkOptions& options) {
  // Must come before the Preferences system below, whose file path is derived from the data
  // folder. An empty dataDir leaves the folder setting untouched.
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
  r.add<DeveloperOnly>();
  r.add<EventScript>();
  r.add<AdScript>();

  if (!world.system<engine::alert::AlertSystem>()) world.addSystem<engine::alert::AlertSystem>();
  // A system that is already in the world is kept, so a DeveloperRun added beforehand wins over
  // options.developer.
  if (!world.system<DeveloperRun>()) world.addSystem<DeveloperRun>(options.developer);
  if (!world.system<Preferences>()) world.addSystem<Preferences>(world, engine::services::dataPath("prefs.json"));

  SA::Hide::TakeHubs(world);
  // Analytics records carry this world's real time while it lasts.
  engine::services::setAnalyticsClock([w = &world] { return w->realtimeSinceStartup(); }, &world);
  world.whenDestroyed([w = &world] { engine::services::clearAnalyticsClock(w); });

  // The indices matter beyond this file: Initialize goes back to scene 0 if started elsewhere, and
  // both loaders ask for scene 1.
  world.registerScene(kLoadingScene, "Loading", buildLoadingScene);
  world.registerScene(kGameScene, "Game", buildGameScene);
}

}  // namespace StandardAssets
