// Start-up in the first scene: the bootstrap's order, the holds, both loaders and both loading
// styles, and the timing of the change to the game scene in real time.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

#include "engine/ui/image.h"
#include "events/ad_script.h"
#include "events/event_script.h"
#include "fixture.h"
#include "framework/initialize.h"
#include "framework/load_script.h"

using namespace StandardAssets;
using fwtest::FrameworkTest;

const double kFrame = 1.0 / 60;

class StartUp : public FrameworkTest {
 protected:
  // A bar with its fill image set before it is created, as the loading scene has it.
  LoadFillBar& fillBar() {
    engine::SceneObject& bar = world->createObject("Bar");
    auto& image = bar.addComponent<engine::Image>();
    bar.setActive(false);
    LoadFillBar& fill = bar.addComponent<LoadFillBar>();
    fill.fillImage = &image;
    bar.setActive(true);
    return fill;
  }
};

namespace {
// Runs `call` in its first frame's update.
class FirstFrameCall : public engine::Component {
  KM_COMPONENT(FirstFrameCall)
 public:
  std::function<void()> call;
  void everyFrame() override {
    if (auto c = std::exchange(call, nullptr)) c();
  }
};
}  // namespace

TEST_F(StartUp, BootstrapLoadsFirstAndAttachesTheServicesInOrder) {
  fwtest::writeBytes(savePath(), save_file::encode(SaveData{true, 7, 3, 250, 4}));
  world->loadSceneNow(kLoadingScene);
  ASSERT_TRUE(SA::Init.alive());
  engine::SceneObject& boot = SA::Init->object();
  std::vector<std::string> names;
  for (auto& c : boot.components()) names.push_back(c->typeName());
  EXPECT_EQ(names, (std::vector<std::string>{"Initialize", "LoadScript", "EventScript", "AdScript", "Development",
                                             "OtherSettings", "SDKScript", "SA"}));
  EXPECT_TRUE(world->survivesLoads(boot));
  EXPECT_EQ(SA::instance.get(), boot.getComponent<SA>());
  EXPECT_EQ(*SA::SaveData, (SaveData{true, 7, 3, 250, 4}));
  EXPECT_EQ(world->vSyncCount, 0);
  EXPECT_EQ(world->targetFrameRate, 60);
  EXPECT_EQ(LoadScript::LoadOperationCount(), 1);  // "Init"

  auto& social = engine::services::SocialSdk::instance();
  ASSERT_EQ(social.initCount(), 1);
  EXPECT_EQ(social.options().appId.size(), 15u);
  EXPECT_EQ(social.options().javascriptSDKLocale, "en_US");
  EXPECT_TRUE(social.options().cookie && social.options().logging && social.options().status);
  EXPECT_FALSE(social.options().xfbml);
  EXPECT_TRUE(social.options().frictionlessRequests);
  EXPECT_FALSE(social.options().clientToken.has_value());
  EXPECT_EQ(engine::services::GameAnalyticsSdk::instance().initCount(), 1);

  // Back in the first scene later, its new bootstrap removes itself and leaves the first alone.
  engine::Ref<Initialize> first = SA::Init;
  world->loadSceneNow(kLoadingScene);
  world->step(1.f / 60);
  EXPECT_EQ(SA::Init.get(), first.get());
  EXPECT_EQ(world->findComponents<Initialize>(true).size(), 1u);
  EXPECT_EQ(social.initCount(), 2);  // the SDK calls are still repeated
}

TEST_F(StartUp, BootstrapOutsideTheFirstSceneGoesBackToIt) {
  world->registerScene(2, "Elsewhere", [](engine::World& w) { buildBootstrap(w); });
  world->loadSceneNow(2);
  EXPECT_FALSE(SA::Init.alive());
  world->step(1.f / 60);
  EXPECT_EQ(world->activeScene().buildIndex(), kLoadingScene);
  EXPECT_TRUE(SA::Init.alive());
}

struct Timing {
  LoadingType type;
  LoadingStyle style;
  float timeScale;
  double earliest, latest;  // real seconds at which the game scene becomes active
};

class StartUpTiming : public FrameworkTest, public ::testing::WithParamInterface<Timing> {};

TEST_P(StartUpTiming, GameSceneFollowsTheHoldsAndOneFadeInRealTime) {
  const Timing t = GetParam();
  auto settings = useSettings();
  settings->loadSettings.loadingType = t.type;
  settings->loadSettings.loadingStyle = t.style;
  bool gameBuilt = false;
  addGameSceneBuilder(*world, [&](engine::World&) { gameBuilt = true; });
  world->loadSceneNow(kLoadingScene);
  world->time().timeScale = t.timeScale;
  const double entered = runUntilGameScene();
  EXPECT_TRUE(gameBuilt);
  // The frame a fade or the fill starts in counts towards it: it may end up to a frame before
  // the nominal sum.
  EXPECT_GE(entered, t.earliest - kFrame);
  EXPECT_LE(entered, t.latest);
  EXPECT_TRUE(capture->contains("scene 1 \"Game\" loaded at"));
  EXPECT_TRUE(SA::Init.alive());  // the bootstrap survived the load
  EXPECT_TRUE(FadeScript::fadeScript.alive());  // the game scene brings its own overlay
}

// Hold 0.25 s, then the closing fade (0.375 s); the bar fills along 0.5·t³ for ∛2 s after its
// 0.1 s timer; the background load starts after the opening fade and needs two frames.
INSTANTIATE_TEST_SUITE_P(
    LoadingTypesAndStyles, StartUpTiming,
    ::testing::Values(Timing{LoadingType::directly, LoadingStyle::black, 1, 0.625, 0.625 + 3 * kFrame},
                      Timing{LoadingType::directly, LoadingStyle::black, 0, 0.625, 0.625 + 3 * kFrame},
                      Timing{LoadingType::async, LoadingStyle::black, 1, 0.75, 0.75 + 5 * kFrame},
                      Timing{LoadingType::async, LoadingStyle::black, 0, 0.75, 0.75 + 5 * kFrame},
                      Timing{LoadingType::directly, LoadingStyle::loadingScreen, 1, 0.1 + 1.26 + 0.375,
                             0.1 + 1.26 + 0.375 + 4 * kFrame},
                      Timing{LoadingType::async, LoadingStyle::loadingScreen, 0.25, 0.375 + 1.26 + 0.375,
                             0.375 + 1.26 + 0.375 + 6 * kFrame}));

TEST_F(StartUp, FillBarReleasesItsHoldAfterFillingOrAtOnceWithTheBlackStyle) {
  for (LoadingStyle style : {LoadingStyle::black, LoadingStyle::loadingScreen}) {
    SA::Hide::ClearHubs();
    SA::Hide::TakeHubs(*world);
    useSettings()->loadSettings.loadingStyle = style;
    SA::Hide::LoadSettings();
    engine::SceneObject& host = world->createObject("Coordinator");
    host.addComponent<LoadScript>();
    LoadFillBar& fill = fillBar();
    engine::SceneObject& bar = fill.object();
    world->step(kFrame);
    ASSERT_EQ(LoadScript::LoadOperationCount(), 2);  // "Init" and "Fill Bar"
    double releasedAt = -1;
    float maxFill = 0;
    while (world->realtimeSinceStartup() < 3 && releasedAt < 0) {
      world->step(kFrame);
      maxFill = std::max(maxFill, fill.fillAmount());
      if (LoadScript::LoadOperationCount() == 1) releasedAt = world->realtimeSinceStartup();
    }
    world->destroy(host);
    world->destroy(bar);
    if (style == LoadingStyle::black) {
      EXPECT_NEAR(releasedAt, kFrame + 0.1, 2 * kFrame);
      EXPECT_EQ(maxFill, 0.f);
    } else {
      EXPECT_NEAR(releasedAt, kFrame + 0.1 + std::cbrt(2.0), 2 * kFrame);
      EXPECT_EQ(maxFill, 1.f);
    }
    EXPECT_FALSE(fill.enabled());
    world->step(kFrame);
    world = std::make_unique<engine::World>();
    registerFramework(*world, FrameworkOptions{dataDir});
  }
}

TEST_F(StartUp, FillBarWithoutFillImageSaysSoAndHoldsNothing) {
  world->createObject("Coordinator").addComponent<LoadScript>();
  engine::SceneObject& o = world->createObject("Bar");
  o.addComponent<engine::Image>();  // an image of its own is not taken for the fill
  LoadFillBar& bar = o.addComponent<LoadFillBar>();
  world->step(kFrame);
  EXPECT_EQ(capture->count(engine::LogLevel::error, "SA: Set fillImage in Load Scene."), 1);
  EXPECT_FALSE(bar.enabled());
  EXPECT_EQ(LoadScript::LoadOperationCount(), 1);
}

// The real duration of the frame a fade or the fill starts in counts: with frames of 0.25 s a
// fade of 0.5 s is half way after that frame and done after the next.
TEST_F(StartUp, FadesAndTheBarCountTheFrameTheyStartIn) {
  auto settings = useSettings();
  settings->otherSettings.fadeTime = 0.5f;
  settings->loadSettings.loadingStyle = LoadingStyle::loadingScreen;
  SA::Hide::LoadSettings();
  world->createObject("Loader").addComponent<LoadScript::DirectlyLoad>();  // the progress is 1
  FadeScript& fade = world->createObject("Fade").addComponent<FadeScript>();
  LoadFillBar& bar = fillBar();
  int done = 0;
  world->createObject("Caller").addComponent<FirstFrameCall>().call = [&] {
    FadeScript::StartFade(true, [&] { ++done; });
    bar.Now();
  };
  world->step(0.25f);
  EXPECT_FLOAT_EQ(fade.color().a, 0.5f);
  EXPECT_FLOAT_EQ(bar.fillAmount(), 0.5f * 0.25f * 0.25f * 0.25f);
  EXPECT_EQ(done, 0);
  world->step(0.25f);
  EXPECT_EQ(done, 1);
  EXPECT_FLOAT_EQ(fade.color().a, 1.f);
  EXPECT_FLOAT_EQ(bar.fillAmount(), 0.5f * 0.5f * 0.5f * 0.5f);
}

TEST_F(StartUp, EveryCallThatLeavesNoHoldStartsTheLoader) {
  world->createObject("Coordinator").addComponent<LoadScript>();
  FadeScript& fade = world->createObject("Fade").addComponent<FadeScript>();
  world->step(kFrame);  // the direct loader is created and subscribes
  LoadScript::AddLoadOperation(false, "Init");  // 0: the closing fade starts
  EXPECT_TRUE(fade.animating());
  EXPECT_EQ(fade.color().a, 0.f);
  world->stepFrames(6);
  EXPECT_GT(fade.color().a, 0.2f);
  LoadScript::AddLoadOperation(false, "extra");  // -1: called again, the fade restarts
  EXPECT_EQ(fade.color().a, 0.f);
  world->stepFrames(6);
  LoadScript::AddLoadOperation(true, "late");  // -1 -> 0: called once more
  EXPECT_EQ(LoadScript::LoadOperationCount(), 0);
  EXPECT_EQ(fade.color().a, 0.f);
  LoadScript::AddLoadOperation(true, "held");  // 1: nothing
  world->stepFrames(3);
  EXPECT_GT(fade.color().a, 0.f);
}

TEST_F(StartUp, BackgroundProgressIsShownOverNinetyPercent) {
  auto settings = useSettings();
  settings->loadSettings.loadingType = LoadingType::async;
  settings->otherSettings.fadeTime = 0;
  world->loadSceneNow(kLoadingScene);
  float seen = -1;
  std::vector<float> progress;
  for (int i = 0; i < 10 && world->activeScene().buildIndex() == kLoadingScene; ++i) {
    world->step(kFrame);
    if (LoadScript::GetLoadProgress() != seen) progress.push_back(seen = LoadScript::GetLoadProgress());
  }
  // 0 before the load, 0.45 / 0.9 after its first frame, the held 0.9 shown as 1.
  EXPECT_EQ(progress, (std::vector<float>{0.f, 0.5f, 1.f}));
}
