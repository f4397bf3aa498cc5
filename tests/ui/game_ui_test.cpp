// The game scene's screens as shipped: the scene file builds without errors, every bound call
// names a known operation, start-up shows the menu, and the play button starts the game.
#include <algorithm>

#include "engine/core/resources.h"
#include "engine/ui/text.h"
#include "tests/ui/ui_fixture.h"
#include "ui/feedback.h"
#include "ui/game_widgets.h"
#include "framework/preferences.h"
#include "ui/panels.h"
#include "ui/screen_helpers.h"
#include "ui/text_styles.h"

namespace uitest {
namespace {

class GameUi : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    world->resources().setRoot(std::string(KM_SOURCE_DIR) + "/assets");
    SA::Settings = world->resources().load<SettingsData>("SettingsData");
    ASSERT_TRUE(SA::Settings);
    SA::TextSettingsData = SA::Settings->uiSettings.textStyles;
    SA::SaveData->level = 4;
    SA::SaveData->coins = 250;
    setScreen({450, 800});
    buildGameUi(*world);
    buildFadeOverlay(*world);
    frames(40);  // the opening fade has cleared
  }
  SceneObject& find(const char* name) {
    SceneObject* o = world->find(name, true);
    EXPECT_TRUE(o) << name;
    return *o;
  }
  bool shown(const char* name) { return find(name).activeInHierarchy(); }
  Vec2 centreOf(const char* name) {
    auto* rt = find(name).getComponent<engine::RectTransform>();
    return rt->localToScreen().apply(rt->rect().center());
  }
  // Top and bottom edge on the screen, in pixels (y up).
  std::pair<float, float> edgesOf(const char* name) {
    auto* rt = find(name).getComponent<engine::RectTransform>();
    return {rt->localToScreen().apply(rt->rect().max()).y, rt->localToScreen().apply(rt->rect().min).y};
  }
};

TEST_F(GameUi, BuildsCleanlyWithKnownCallsAndStyledTexts) {
  for (const auto& e : capture->entries())
    EXPECT_NE(e.level, engine::LogLevel::error) << e.message;
  ASSERT_TRUE(SA::TextSettingsData);
  for (ButtonClick* b : world->findComponents<ButtonClick>(true))
    EXPECT_TRUE(unknownUiCalls(*world, b->onClick).empty()) << b->object().name();
  for (TextScript* t : world->findComponents<TextScript>(true))
    EXPECT_NE(t->textType, TextType::none) << t->object().name();
  EXPECT_EQ(PanelManager::manager->panels().size(), 8u);
}

TEST_F(GameUi, StartsAtTheMenuAndPlayOpensTheOverlayWithTheMarkerInTheMiddle) {
  EXPECT_TRUE(shown("MenuPanel"));
  EXPECT_TRUE(shown("LevelPanel"));
  EXPECT_TRUE(shown("CoinsPanel"));
  EXPECT_FALSE(shown("GamePanel"));
  EXPECT_FALSE(shown("WinPanel"));
  EXPECT_FALSE(shown("BlobCanvas"));
  EXPECT_EQ(find("LevelText").getComponent<engine::Text>()->text, "LEVEL 5");
  EXPECT_EQ(find("CoinText").getComponent<engine::Text>()->text, "250");

  tap(centreOf("PlayButton"));
  EXPECT_TRUE(SA::IsGame());
  EXPECT_FALSE(shown("MenuPanel"));
  EXPECT_TRUE(shown("GamePanel"));
  frame();
  Vec2 aim = aimMarkerScreenPosition(*world);
  EXPECT_NEAR(aim.x, 225, 0.5f);
  EXPECT_NEAR(aim.y, 400, 0.5f);
  ASSERT_TRUE(FeedbackScript::registered());
}

// The level's label stays on one line inside its pill for any level a player reaches.
TEST_F(GameUi, TheLevelLabelFitsItsPillOnOneLine) {
  auto* text = find("LevelText").getComponent<engine::Text>();
  auto* pill = find("LevelPill").getComponent<engine::RectTransform>();
  for (int level : {1, 14, 24, 48, 100, 444}) {
    text->text = "LEVEL " + std::to_string(level);
    frame();
    const engine::TextLayout& layout = text->layOut();
    EXPECT_EQ(layout.lines.size(), 1u) << text->text;
    engine::UiRect lines = text->linesRect();
    auto* rt = text->object().getComponent<engine::RectTransform>();
    Vec2 lo = rt->localToScreen().apply(lines.min), hi = rt->localToScreen().apply(lines.max());
    Vec2 plo = pill->localToScreen().apply(pill->rect().min), phi = pill->localToScreen().apply(pill->rect().max());
    EXPECT_GE(lo.x, plo.x) << text->text;
    EXPECT_LE(hi.x, phi.x) << text->text;
  }
}

TEST_F(GameUi, WinRevealsTheCompletedLabelAndTheNextButtonInTurn) {
  tap(centreOf("PlayButton"));
  SA::EndGame(true);
  EXPECT_TRUE(shown("WinPanel"));
  EXPECT_FALSE(shown("LevelPanel"));
  EXPECT_FALSE(shown("NextButton"));
  frames(60);
  EXPECT_TRUE(shown("NextButton"));
  EXPECT_EQ(find("WinTitle").getComponent<engine::Text>()->text, "LEVEL 5 COMPLETED!");
}

class GameUiDeveloperRun : public GameUi {
 protected:
  bool developerRun() const override { return true; }
};

TEST_F(GameUiDeveloperRun, SettingsLeadToTheDeveloperScreenWhoseFieldChangesTheLevel) {
  tap(centreOf("SettingsButton"));
  EXPECT_TRUE(shown("SettingsPanel"));
  EXPECT_FALSE(shown("MenuPanel"));
  frames(20);  // the card pops in
  tap(centreOf("DeveloperButton"));
  EXPECT_TRUE(shown("DevPanel"));
  frames(20);
  tap(centreOf("LevelField"));
  input->feedText("12");
  frame();
  EXPECT_EQ(find("LevelField").getComponent<engine::InputField>()->text, "12");
  tap(centreOf("ChangeLevelButton"));
  EXPECT_EQ(SA::SaveData->level, 12);
  int gameLoads = 0;
  world->sceneLoaded += [&](int index) { gameLoads += index == kGameScene; };
  frames(60);
  EXPECT_EQ(gameLoads, 1);  // the new level is played at once
}

// The settings card holds the buttons this run shows, one below the other at even spacing,
// with no gap where the developer button is left out, and ends a little below the last one.
class SettingsCardRows : public GameUi, public ::testing::WithParamInterface<bool> {
 protected:
  bool developerRun() const override { return GetParam(); }
};

TEST_P(SettingsCardRows, StackEvenlyWithNoGapForAButtonLeftOut) {
  tap(centreOf("SettingsButton"));
  frames(60);  // the card has popped in and settled
  EXPECT_EQ(shown("DeveloperButton"), GetParam());
  std::vector<const char*> rows{"SoundToggle", "MusicToggle", "VibrationToggle"};
  if (GetParam()) rows.push_back("DeveloperButton");
  rows.push_back("CloseSettings");
  float gap = edgesOf(rows[0]).second - edgesOf(rows[1]).first;
  EXPECT_GT(gap, 0.f);
  for (std::size_t i = 1; i + 1 < rows.size(); ++i)
    EXPECT_NEAR(edgesOf(rows[i]).second - edgesOf(rows[i + 1]).first, gap, 0.5f) << rows[i] << " / " << rows[i + 1];
  EXPECT_GE(edgesOf("SettingsCardHeader").second, edgesOf("SoundToggle").first) << "under the header";
  // The card ends below the close button, with room for the version line and no more.
  float below = edgesOf("CloseSettings").second - edgesOf("SettingsCard").second;
  EXPECT_GT(below, edgesOf("Version").first - edgesOf("SettingsCard").second);
  EXPECT_LT(below, 3 * gap + (edgesOf("Version").first - edgesOf("SettingsCard").second));
}

INSTANTIATE_TEST_SUITE_P(PlayerAndDeveloperRuns, SettingsCardRows, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "developer" : "player"; });

TEST_F(GameUi, InAPlayersRunNoTapOrCallReachesTheDeveloperScreen) {
  tap(centreOf("SettingsButton"));
  frames(20);
  EXPECT_TRUE(shown("SettingsPanel"));
  EXPECT_FALSE(shown("DeveloperButton"));
  // Taps all over the card, and the button's own call made directly.
  for (float x = 30; x < 450; x += 60)
    for (float y = 30; y < 800; y += 60) {
      tap({x, y});
      EXPECT_FALSE(shown("DevPanel")) << x << "," << y;
      if (!shown("SettingsPanel")) tap(centreOf("SettingsButton"));
    }
  PanelManager::manager->DevPanel();
  EXPECT_FALSE(shown("DevPanel"));
  EXPECT_GE(capture->count(engine::LogLevel::warning, "SA: the developer panel opens only in developer runs (--developer)"), 1);
  EXPECT_EQ(SA::SaveData->level, 4);
}

TEST_F(GameUi, TheSettingsSwitchesFlipSavedPreferencesAndShowThem) {
  tap(centreOf("SettingsButton"));
  frames(20);
  struct Case {
    const char* button;
    const char* label;
    Preference preference;
    const char* offText;
  };
  for (const Case& c : {Case{"SoundToggle", "SoundToggleLabel", Preference::sound, "SOUND  OFF"},
                        Case{"MusicToggle", "MusicToggleLabel", Preference::music, "MUSIC  OFF"},
                        Case{"VibrationToggle", "VibrationToggleLabel", Preference::vibration, "VIBRATION  OFF"}}) {
    SCOPED_TRACE(c.button);
    auto* label = find(c.label).getComponent<engine::Text>();
    EXPECT_NE(label->text, c.offText);
    tap(centreOf(c.button));
    EXPECT_EQ(label->text, c.offText);
    EXPECT_FALSE(Preferences::of(*world)->get(c.preference));
    EXPECT_FALSE(readPreferences(dataDir + "/prefs.json")[c.preference]);
  }
  EXPECT_FALSE(engine::haptics::enabled());  // vibration off keeps haptics still
  tap(centreOf("SoundToggle"));
  PreferenceValues saved = readPreferences(dataDir + "/prefs.json");
  EXPECT_TRUE(saved.sound);
  EXPECT_FALSE(saved.music);
  EXPECT_FALSE(saved.vibration);
}

TEST_F(GameUi, AReleaseThatFiresNothingSaysWhy) {
  tap(centreOf("PlayButton"));
  frame();
  engine::Transform& retry = find("RestartButton").transform();
  const Vec3 retryScale = retry.localScale();
  struct Case {
    ShotRefusal why;
    const char* shownName;
    const char* text;
  };
  for (const Case& c : {Case{ShotRefusal::miss, "MissPuff", nullptr},
                        Case{ShotRefusal::notTheArrowed, "ShotMessage", "Shoot the one with the arrow"},
                        Case{ShotRefusal::outOfRope, "ShotMessage", "Out of rope"}}) {
    SCOPED_TRACE(c.shownName);
    ShotFeedback::report(*world, c.why);
    frame();
    EXPECT_TRUE(shown(c.shownName));
    EXPECT_EQ(shown("MissPuff"), c.why == ShotRefusal::miss);
    if (c.text) {
      EXPECT_EQ(find("ShotMessageText").getComponent<engine::Text>()->text, c.text);
    }
    if (c.why == ShotRefusal::miss) {
      // The puff sits on the aim marker, where the shot went.
      Vec2 d = centreOf("MissPuff") - aimMarkerScreenPosition(*world);
      EXPECT_LT(glm::length(d), 1.f);
    }
    frames(150);  // two and a half seconds
    EXPECT_FALSE(shown(c.shownName));
    // Only an empty pool calls for a retry, and then the button keeps pulsing.
    bool pulsing = false;
    for (int i = 0; i < 30; ++i, frame()) pulsing |= glm::length(retry.localScale() - retryScale) > 0.02f;
    EXPECT_EQ(pulsing, c.why == ShotRefusal::outOfRope);
  }
}

TEST_F(GameUi, TheCoinCounterCountsUpAsCoinsLandWhileTheSaveHoldsTheTotal) {
  auto* counter = find("CoinText").getComponent<CoinCounterText>();
  auto* text = find("CoinText").getComponent<engine::Text>();
  ASSERT_TRUE(counter);
  EXPECT_EQ(text->text, "250");
  SA::SaveData->coins = 350;  // a reward of 100 is paid, its coins start flying
  counter->withhold(100);
  frame();
  EXPECT_EQ(text->text, "250");
  counter->land(40);
  std::vector<int> seen;
  for (int i = 0; i < 40; ++i, frame()) seen.push_back(std::stoi(text->text));
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 290);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int v) { return v > 250 && v < 290; }))
      << "the counter jumped instead of counting";
  counter->land(60);
  counter->land(10);  // more than was withheld: the total is the most it shows
  frames(40);
  EXPECT_EQ(text->text, "350");
  EXPECT_EQ(SA::SaveData->coins, 350);
  // Coins spent show at once: the counter never counts down.
  SA::SaveData->coins = 300;
  frame();
  EXPECT_EQ(text->text, "300");
}

}  // namespace
}  // namespace uitest
