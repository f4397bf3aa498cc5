// SA's game flow (start, end, delayed panels, reload), the settings fallback, haptics, the
// numbered event log, the small helpers and the privacy-policy consent dialog.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/registry.h"
#include "engine/ui/image.h"
#include "events/event_script.h"
#include "fixture.h"
#include "framework/load_script.h"
#include "framework/panel_manager_base.h"

using namespace StandardAssets;
using fwtest::FrameworkTest;

namespace StandardAssets {
// The consent check is private to the framework's start-up; the tests call it as one would.
struct HideTestAccess {
  static void CheckPrivacyPolicy() { SA::Hide::CheckPrivacyPolicy(); }
};
}  // namespace StandardAssets

namespace {

// Records what the framework asks of the panels.
class RecordingPanels : public PanelManagerBase {
  KM_COMPONENT(RecordingPanels)
 public:
  // Requests in the order they arrive, such as "hide menu" or "LosePanel", so a test can compare
  // their order as well as their content.
  std::vector<std::string> calls;
  // Registering on creation is what lets the framework's panel calls reach this recorder: adding
  // the component is enough.
  void whenCreated() override { Register(this); }
  void Activate(PanelType t, bool on) override { calls.push_back(std::string(on ? "show " : "hide ") + panelTypeName(t)); }
  void WinPanel() override { calls.push_back("WinPanel"); }
  void LosePanel() override { calls.push_back("LosePanel"); }
};

}  // namespace

class GameState : public FrameworkTest {
 protected:
  // Goes through the loading scene instead of jumping to the game scene. The recorder is added
  // after that, so `calls` holds nothing from the start-up itself.
  void startUp() {
    world->loadSceneNow(kLoadingScene);
    ASSERT_GT(runUntilGameScene(), 0);
    panels = &world->createObject("Panels").addComponent<RecordingPanels>();
  }
  // Not owned here: it points to a component of the world's "Panels" object and stays null until
  // startUp has got that far.
  RecordingPanels* panels = nullptr;
};

// Three StartGame calls give two starts. The second counts because the flag was cleared in
// between; the third finds a game already running and is ignored, which is also why the hide/show
// pair is recorded once.
TEST_F(GameState, StartGameOnceAndOnlyOpensPanelsWhenAsked) {
  startUp();
  int starts = 0;
  SA::onStart += [&] { ++starts; };
  SA::StartGame(false);
  EXPECT_TRUE(SA::IsGame());
  EXPECT_TRUE(panels->calls.empty());
  // Clears the flag directly instead of going through EndGame, so that the next StartGame is
  // accepted.
  SA::IsGame(false);
  SA::StartGame(true);
  SA::StartGame(true);
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(panels->calls, (std::vector<std::string>{"hide menu", "show game"}));
}

// A win raises onEnd before it advances the level, so subscribers still read the level just
// played: 4 here, while GetLevel gives 5 afterwards.
TEST_F(GameState, WinAdvancesAndSavesTheLevelAfterTheSubscribersRan) {
  startUp();
  SA::SaveData->level = 4;
  int levelSeen = -1;
  SA::onEnd += [&](bool win) {
    EXPECT_TRUE(win);
    levelSeen = SA::SaveData->level;
  };
  SA::StartGame();
  SA::EndGame(true);
  EXPECT_EQ(levelSeen, 4);
  EXPECT_EQ(SA::GetLevel(), 5);
  // Reads the file itself: the win has written it without a call to Save.
  EXPECT_EQ(save_file::load(savePath()).data.level, 5);
  EXPECT_EQ(panels->calls.back(), "WinPanel");

  // Not playing: ignored, unless forced (which raises onEnd and advances again).
  SA::EndGame(true);
  EXPECT_EQ(SA::GetLevel(), 5);
  // The second argument is the panel delay in seconds; the third forces the end although no game
  // is running.
  SA::EndGame(true, 0, true);
  EXPECT_EQ(SA::GetLevel(), 6);
  // A win without panels.
  panels->calls.clear();
  SA::StartGame(false);
  // The fourth argument leaves out the panel, but the win still counts: 6 becomes 7.
  SA::EndGame(true, 0, false, false);
  EXPECT_EQ(SA::GetLevel(), 7);
  EXPECT_TRUE(panels->calls.empty());
}

// The delay must run on real time. At a time scale of 0.25, a delay of 1.5 scaled seconds would
// take 6 real ones and run past the 5-second limit of the loop.
TEST_F(GameState, DelayedLosePanelWaitsRealSecondsInSlowMotion) {
  startUp();
  SA::SaveData->level = 2;
  SA::StartGame(false);
  world->time().timeScale = 0.25f;
  SA::EndGame(false, 1.5f);
  // The game is over at once; the delay holds back the panel alone.
  EXPECT_FALSE(SA::IsGame());
  EXPECT_TRUE(panels->calls.empty());
  const double start = world->realtimeSinceStartup();
  while (panels->calls.empty() && world->realtimeSinceStartup() - start < 5) world->step(1.f / 60);
  // The tolerance is 0.025 s, one and a half frames of 1/60 s, because the panel can appear only
  // on a frame boundary.
  EXPECT_NEAR(world->realtimeSinceStartup() - start, 1.5, 1.5 / 60);
  EXPECT_EQ(panels->calls, std::vector<std::string>{"LosePanel"});
  EXPECT_EQ(SA::GetLevel(), 2);
  // A loss neither advances the level nor writes a save, and start-up has not written one either.
  EXPECT_FALSE(std::filesystem::exists(savePath()));
}

// The subscribers are dropped when the reload happens and not when it is asked for, so they must
// still be there after the first frame of the fade.
TEST_F(GameState, ReloadSceneFadesOutThenDropsSubscribersAndLoadsTheGameScene) {
  startUp();
  int loads = 0;
  world->sceneLoaded += [&](int index) { loads += index == kGameScene; };
  // These handlers do nothing; they exist so that their removal can be seen.
  SA::onStart += [] {};
  SA::onEnd += [](bool) {};
  SA::ReloadScene();
  world->step(1.f / 60);
  EXPECT_EQ(SA::onStart.size(), 1u);  // still fading
  EXPECT_LT(FadeScript::fadeScript->color().a, 0.1f);  // fading to black from transparent
  // 60 frames are one second, well over the default fade time of 0.375 s. The loop stops at the
  // first load.
  for (int i = 0; i < 60 && loads == 0; ++i) world->step(1.f / 60);
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(SA::onStart.empty());
  EXPECT_TRUE(SA::onEnd.empty());
}

// A second StartFade replaces the first with its completion: the colour jumps back to the start of
// the new fade and the old callback is dropped, so a stays 0 while b reaches 1.
TEST_F(GameState, FadeRestartsAndRunsOnlyTheLastCompletionOnce) {
  FadeScript& fade = *buildFadeOverlay(*world).getComponent<FadeScript>();
  world->stepFrames(30);  // the opening fade from black has finished
  EXPECT_EQ(fade.color(), engine::Color(0, 0, 0, 0));
  EXPECT_FALSE(fade.catchesInput());
  int a = 0, b = 0;
  FadeScript::StartFade(true, [&] { ++a; });
  EXPECT_TRUE(fade.catchesInput());
  // With scaled time stopped, any progress from here on must come from real time.
  world->time().timeScale = 0;  // real time drives the fade
  world->stepFrames(12);
  EXPECT_GT(fade.color().a, 0.4f);
  FadeScript::StartFade(true, [&] { ++b; });
  EXPECT_EQ(fade.color().a, 0.f);
  world->stepFrames(60);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(fade.color(), engine::Color(0, 0, 0, 1));
  // Input is caught while a fade runs, not while the screen is dark: the overlay is fully black
  // here and lets input through.
  EXPECT_FALSE(fade.catchesInput());
  auto* image = fade.object().getComponent<engine::Image>();
  EXPECT_EQ(image->color, engine::Color(0, 0, 0, 1));
  EXPECT_FALSE(image->raycastTarget);

  // useSettings just stores the asset; LoadSettings has to run again before the fade sees the new
  // time.
  useSettings()->otherSettings.fadeTime = 0;
  SA::Hide::LoadSettings();
  FadeScript::StartFade(false, [&] { ++a; });
  // A fade of zero seconds is complete after a single step, with its end colour set and its
  // callback run. a was still 0, so the 1 comes from this fade.
  world->step(1.f / 60);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(fade.color(), engine::Color(0, 0, 0, 0));
}

// With no "SettingsData" in the resource store, LoadSettings builds a default record. The text
// settings have no such fallback and stay null.
TEST_F(GameState, SettingsFallBackToDefaultsAndShippedAssetLoads) {
  SA::Hide::LoadSettings();
  ASSERT_TRUE(SA::Settings);
  const SettingsData& d = *SA::Settings;
  EXPECT_EQ(d.releaseSettings.buildType, BuildType::development);
  EXPECT_TRUE(d.releaseSettings.privacyPolicyTitle.empty());
  EXPECT_TRUE(d.loadSettings.loadSaveData);
  EXPECT_EQ(d.loadSettings.loadingType, LoadingType::directly);
  EXPECT_EQ(d.loadSettings.loadingStyle, LoadingStyle::black);
  EXPECT_EQ(d.loadSettings.loadingColor, engine::Color(0, 0, 0, 1));
  EXPECT_FLOAT_EQ(d.otherSettings.fadeTime, 0.375f);
  EXPECT_FLOAT_EQ(d.otherSettings.timeDistance, 0.5f);
  EXPECT_FLOAT_EQ(d.otherSettings.imageFadeInTime, 0.25f);
  EXPECT_EQ(d.uiSettings.levelText, "LEVEL");
  EXPECT_EQ(d.uiSettings.levelCompletedText, "COMPLETED!");
  EXPECT_EQ(d.uiSettings.levelFailedText, "FAILED!");
  EXPECT_FALSE(SA::TextSettingsData);
  TextSettingsData::TextSettings style;
  EXPECT_EQ(style.outlineEffectDistance, engine::Vec2(2, 2));
  EXPECT_EQ(style.shadowEffectDistance, engine::Vec2(0, -5));
  EXPECT_FLOAT_EQ(FontSettings().fontScaleSize, 1);

  // Points the store at the shipped assets. The title shows that the file was really read, since
  // the default title is empty.
  world->resources().setRoot(std::string(KM_SOURCE_DIR) + "/assets");
  SA::Hide::LoadSettings();
  EXPECT_EQ(SA::Settings->releaseSettings.privacyPolicyTitle, "Privacy Policy");
  EXPECT_EQ(capture->count(engine::LogLevel::error), 0);
}

// The object is checked right after the component is added, with no step in between, so the
// component must act on creation. The settings are therefore loaded first in each pass.
TEST_F(GameState, DisableOnReleaseHidesObjectsOnlyInReleaseBuilds) {
  for (BuildType type : {BuildType::development, BuildType::release}) {
    useSettings()->releaseSettings.buildType = type;
    SA::Hide::LoadSettings();
    engine::SceneObject& o = world->createObject("DevOnly");
    o.addComponent<DisableOnRelease>();
    EXPECT_EQ(o.activeSelf(), type == BuildType::development);
  }
}

TEST_F(GameState, HapticsPassTheGateOncePerOpening) {
  bool canPlay = true;
  // This gate shuts itself when it lets a haptic through, so each opening admits one request until
  // the test sets canPlay again.
  engine::haptics::setGate([&] {
    if (!canPlay) return false;
    canPlay = false;
    return true;
  });
  SA::PlayHaptic(SA::HapticTypes::LightImpact);
  SA::PlayHaptic(SA::HapticTypes::HeavyImpact);  // gate closed
  canPlay = true;
  // None still asks the gate and uses up the opening, which is why the Success after it is not
  // played.
  SA::PlayHaptic(SA::HapticTypes::None);  // closes the gate, plays nothing
  SA::PlayHaptic(SA::HapticTypes::Success);
  EXPECT_EQ(engine::haptics::played(), std::vector<engine::haptics::Pattern>{engine::haptics::Pattern::lightImpact});
  EXPECT_FALSE(canPlay);
}

// One counter numbers the lines of all three levels, from 0. Text, an int, a float and a bool are
// all accepted, and true is written as "True".
TEST_F(GameState, EventLogNumbersItsLinesAndHelpersConvert) {
  SA::Hide::EventLog("Ready");
  SA::Hide::EventLogWarning(std::string("Careful"));
  SA::Hide::EventLogError(42);
  SA::Hide::EventLog(2.3f);
  SA::Hide::EventLog(true);
  ASSERT_EQ(capture->entries().size(), 5u);
  EXPECT_EQ(capture->entries()[0].message, "SA(0): Ready");
  EXPECT_EQ(capture->entries()[1].message, "SA(1): Careful");
  EXPECT_EQ(capture->entries()[1].level, engine::LogLevel::warning);
  EXPECT_EQ(capture->entries()[2].message, "SA(2): 42");
  EXPECT_EQ(capture->entries()[2].level, engine::LogLevel::error);
  EXPECT_EQ(capture->entries()[3].message, "SA(3): 2.3");
  EXPECT_EQ(capture->entries()[4].message, "SA(4): True");

  engine::SceneObject& level = world->createObject("Level");
  engine::SceneObject& player = world->createObject("Player", &level);
  engine::SceneObject& gun = world->createObject("Gun", &player);
  EXPECT_EQ(SA::GetHierachyPath(gun), "Level/Player/Gun");
  EXPECT_EQ(SA::HSVToRGB360(120, 100, 100), engine::Color(0, 1, 0, 1));
  // Hue is a fraction of the circle, so 1 comes round to 0 and both are red. HSVToRGB360 takes
  // degrees and percentages instead.
  EXPECT_EQ(SA::HSVToRGB(1, 1, 1), SA::HSVToRGB(0, 1, 1));
  EXPECT_EQ(SA::HSVToRGB(0, 1, 2), engine::Color(2, 0, 0, 1));  // not clamped
}

class Consent : public GameState {
 protected:
  // The base SetUp must run first: it sets the presenter and the opener to null and creates the
  // world whose resource store useSettings fills.
  void SetUp() override {
    GameState::SetUp();
    // Stands in for the user: records the dialog's texts and takes the next scripted answer. When
    // the script runs out it answers closed, which does not accept the policy.
    engine::alert::setPresenter([this](const engine::alert::AlertDialog& d) {
      shown.push_back(d.title() + "|" + d.message() + "|" + d.positiveLabel() + "|" + d.neutralLabel());
      if (answers.empty()) return engine::alert::Answer::closed;
      auto a = answers.front();
      answers.erase(answers.begin());
      return a;
    });
    engine::alert::setUrlOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
    auto s = useSettings();
    s->releaseSettings.privacyPolicyTitle = "Privacy";
    s->releaseSettings.privacyPolicyDescription = "Please accept";
    s->releaseSettings.privacyPolicyURL = "https://example.org/p";
  }
  std::vector<engine::alert::Answer> answers;
  std::vector<std::string> shown, opened;
};

// Each answer but positive brings the dialog back on the next frame. The four steps use up three
// neutral answers, each opening the policy page, and one closed, which opens nothing; the fifth
// answer accepts.
TEST_F(Consent, HoldsTheSceneChangeUntilAcceptedAndSavesFirst) {
  using engine::alert::Answer;
  answers = {Answer::neutral, Answer::neutral, Answer::neutral, Answer::closed, Answer::positive};
  world->loadSceneNow(kLoadingScene);
  HideTestAccess::CheckPrivacyPolicy();
  EXPECT_EQ(LoadScript::LoadOperationCount(), 2);
  bool savedBeforeLoad = false;
  // Reads the file at the moment the game scene loads, so an acceptance that was saved later would
  // leave this false.
  world->sceneLoaded += [&](int index) {
    if (index == kGameScene) savedBeforeLoad = save_file::load(savePath()).data.privacyPolicyAccepted;
  };
  // Each frame presents the dialog once; the hold stays until "OK".
  for (int i = 0; i < 4; ++i) world->step(1.f / 60);
  EXPECT_EQ(shown.size(), 4u);
  EXPECT_EQ(opened, std::vector<std::string>(3, "https://example.org/p"));
  EXPECT_EQ(LoadScript::LoadOperationCount(), 3);  // "Init", "Privacy Policy", "Fill Bar"
  EXPECT_FALSE(SA::SaveData->privacyPolicyAccepted);
  EXPECT_GT(runUntilGameScene(), 0);
  EXPECT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0], "Privacy|Please accept|OK|Privacy Policy");
  EXPECT_TRUE(SA::SaveData->privacyPolicyAccepted);
  EXPECT_TRUE(savedBeforeLoad);
  EXPECT_EQ(engine::alert::pendingDialogs(), 0u);

  // Once accepted the check does nothing.
  HideTestAccess::CheckPrivacyPolicy();
  // The step gives a wrongly queued dialog the chance to appear before the count is checked.
  world->step(1.f / 60);
  EXPECT_EQ(shown.size(), 5u);
  EXPECT_EQ(LoadScript::LoadOperationCount(), 0);
}

// A dialog that cannot be shown (a failing presenter, or SDL's message box with no display)
// releases the hold: the game starts, nothing is accepted or saved, and the next check asks
// again.
struct FailureCase {
  const char* what;
  // A failed answer is added after these, so {neutral} fails the second time the dialog is shown.
  std::vector<engine::alert::Answer> answers;  // before the failure
  bool sdlWithoutDisplay;
};
class ConsentFailure : public Consent, public ::testing::WithParamInterface<FailureCase> {};

// Failing to show the dialog must not lock the player out, and must not count as consent either:
// the game scene is reached with the flag unset and no save file written.
TEST_P(ConsentFailure, ReleasesTheHoldAndAsksAgainNextTime) {
  const FailureCase& c = GetParam();
  answers = c.answers;
  answers.push_back(engine::alert::Answer::failed);
  std::vector<std::pair<std::string, std::string>> saved;
  if (c.sdlWithoutDisplay) {
    // Remembers just the variables that were set, so that the restore does not create one that was
    // absent before.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
      if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // Without a presenter the dialog goes to SDL's message box, and the scripted answers are not
    // used.
    engine::alert::setPresenter(nullptr);
  }
  world->loadSceneNow(kLoadingScene);
  HideTestAccess::CheckPrivacyPolicy();
  double entered = runUntilGameScene();
  // Restored before the first check, so later tests find the environment as it was whatever the
  // outcome.
  for (auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
  EXPECT_GT(entered, 0) << "the game scene was never entered";
  EXPECT_EQ(LoadScript::LoadOperationCount(), 0);
  EXPECT_FALSE(SA::SaveData->privacyPolicyAccepted);
  EXPECT_FALSE(std::filesystem::exists(savePath()));
  EXPECT_EQ(capture->count(engine::LogLevel::error, "privacy-policy dialog cannot be shown"), 1);
  EXPECT_EQ(engine::alert::pendingDialogs(), 0u);

  answers = {engine::alert::Answer::positive};
  // There is one answer and no fallback here, so this presenter may be called once at most.
  engine::alert::setPresenter([this](const engine::alert::AlertDialog& d) {
    shown.push_back(d.title());
    auto a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  // The count so far depends on the case: with no display it is 0, because the recording presenter
  // had been removed.
  std::size_t before = shown.size();
  HideTestAccess::CheckPrivacyPolicy();
  world->step(1.f / 60);
  EXPECT_EQ(shown.size(), before + 1) << "the next check asks again";
  EXPECT_TRUE(SA::SaveData->privacyPolicyAccepted);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ConsentFailure,
    ::testing::Values(FailureCase{"PresenterFailsAtOnce", {}, false},
                      FailureCase{"PresenterFailsWhenShownAgain", {engine::alert::Answer::neutral}, false},
                      FailureCase{"NoDisplayForTheMessageBox", {}, true}),
    [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.what); });
