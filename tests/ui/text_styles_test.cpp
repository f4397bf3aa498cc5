// Text styles: application per style, the three errors, and the level label texts.
#include "engine/ui/font.h"
#include "tests/ui/ui_fixture.h"
#include "ui/text_styles.h"

namespace uitest {
namespace {

// Exercises text styling and level labels on a headless world. The fixture publishes a style table
// and one font with a 1.5 size factor, and keeps shared pointers to them so that a test can edit a
// style in place. A test edits first and calls styled() afterwards, because styled() builds the
// label and applies the style at once through OnValidate. The error cases reuse this set-up with
// one link removed, while the label cases need only the base fixture and its save record.
class TextStyles : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The font is found by name: the path it is added under has to match fontSettings->font below,
    // or the style has no font to resolve.
    font = std::make_shared<engine::Font>();
    world->resources().add("Fonts/Test", font);
    fontSettings = std::make_shared<FontSettings>();
    fontSettings->font = "Fonts/Test";
    fontSettings->fontScaleSize = 1.5f;
    styles = std::make_shared<TextSettingsData>();
    // The static shares the object with the fixture, so later edits through `styles` are seen by
    // the code under test.
    SA::TextSettingsData = styles;
  }
  // A text with a TextScript; `prepare` runs on the text object before the script is added.
  engine::Text& styled(TextType type, int realSize, std::function<void(SceneObject&)> prepare = nullptr) {
    SceneObject& o = world->createObject("Label");
    o.addComponent<engine::RectTransform>();
    auto& text = o.addComponent<engine::Text>();
    // 99 matches none of the expected sizes, so a test that reads 30 or 22 knows the size was
    // really written.
    text.fontSize = 99;
    // Effects added here already exist when TextScript arrives, which is how a test sets up a
    // label with its own outline.
    if (prepare) prepare(o);
    auto& ts = o.addComponent<TextScript>();
    ts.realFontSize = realSize;
    ts.textType = type;
    ts.OnValidate();  // the values above are the editor's: apply them
    return text;
  }
  std::shared_ptr<engine::Font> font;
  std::shared_ptr<FontSettings> fontSettings;
  std::shared_ptr<TextSettingsData> styles;
};

TEST_F(TextStyles, NoneSetsOnlyTheDesignSizeAndLogsNothing) {
  engine::Text& t = styled(TextType::none, 30);
  // The design size arrives unscaled: the fixture's factor of 1.5 would have made it 45.
  EXPECT_EQ(t.fontSize, 30);
  EXPECT_EQ(t.font, nullptr);
  EXPECT_EQ(t.object().getComponent<engine::TextShadow>(), nullptr);
  EXPECT_TRUE(capture->entries().empty());
}

TEST_F(TextStyles, StyleAppliesFontScaledSizeAndBothEffects) {
  styles->t1.fontSettings = fontSettings;
  styles->t1.outline = true;
  styles->t1.outlineEffectColor = engine::Color(0.2f, 0.1f, 0.4f, 1);
  styles->t1.shadow = false;
  styles->t1.shadowEffectColor = engine::Color(0, 0, 0, 0.5f);
  engine::Text& t = styled(TextType::t1, 17);
  EXPECT_EQ(t.font, font);
  EXPECT_EQ(t.fontSize, 25);  // 1.5 x 17, truncated
  auto* shadow = t.object().getComponent<engine::TextShadow>();
  auto* outline = t.object().getComponent<engine::TextOutline>();
  // Both effect components must exist even though the style turns the shadow off; the switch shows
  // in enabled(), not in whether the component is there.
  ASSERT_TRUE(shadow && outline);
  EXPECT_FALSE(shadow->enabled());
  EXPECT_TRUE(outline->enabled());
  // The distances follow the truncated size, 25, and not 25.5: the outline's x is 2 x 25 / 36,
  // about 1.39, and the shadow's y is -5 x 25 / 36, about -3.47.
  float k = 25.f / 36.f;
  EXPECT_FLOAT_EQ(outline->effectDistance.x, 2 * k);
  EXPECT_FLOAT_EQ(shadow->effectDistance.y, -5 * k);
  EXPECT_EQ(outline->effectColor, engine::Color(0.2f, 0.1f, 0.4f, 1));
  EXPECT_EQ(shadow->effectColor, engine::Color(0, 0, 0, 0.5f));
}

// 0.5 x 35 is 17.5, which rounding would turn into 18; 17 shows truncation. The shadow distance
// must use the same 17, giving about -2.36.
TEST_F(TextStyles, HalfScaleOnThirtyFiveGivesSeventeenAndItsDistanceFactor) {
  fontSettings->fontScaleSize = 0.5f;
  styles->t2.fontSettings = fontSettings;
  styles->t2.shadow = true;
  engine::Text& t = styled(TextType::t2, 35);
  EXPECT_EQ(t.fontSize, 17);
  EXPECT_FLOAT_EQ(t.object().getComponent<engine::TextShadow>()->effectDistance.y, -5.f * 17.f / 36.f);
}

TEST_F(TextStyles, B1ChangesFontAndSizeButLeavesExistingEffectsAlone) {
  styles->b1.fontSettings = fontSettings;
  // The style asks for an outline while the label carries a disabled one at (7, 7), so any write
  // to the effects by b1 would show up in the checks below.
  styles->b1.outline = true;
  engine::Text& t = styled(TextType::b1, 20, [](SceneObject& o) {
    auto& e = o.addComponent<engine::TextOutline>();
    e.effectDistance = {7, 7};
    e.setEnabled(false);
  });
  EXPECT_EQ(t.font, font);
  EXPECT_EQ(t.fontSize, 30);
  auto* outline = t.object().getComponent<engine::TextOutline>();
  EXPECT_FALSE(outline->enabled());
  EXPECT_EQ(outline->effectDistance, Vec2(7, 7));
  EXPECT_EQ(t.object().getComponent<engine::TextShadow>(), nullptr);
}

// One way to break a complete style. `name` becomes the test's suffix, `breakIt` removes one link,
// and `message` is the error text expected in the log.
struct StyleError {
  const char* name;
  std::function<void(TextSettingsData&, FontSettings&)> breakIt;
  const char* message;
};

class TextStyleErrors : public TextStyles, public ::testing::WithParamInterface<StyleError> {};

TEST_P(TextStyleErrors, LogTheErrorAndKeepTheDesignSize) {
  // Start from a style that would work, so that the one link removed by breakIt is the only cause
  // of the error.
  styles->t2.fontSettings = fontSettings;
  GetParam().breakIt(*styles, *fontSettings);
  engine::Text& t = styled(TextType::t2, 22);
  // At least one entry is required, not exactly one, so the test does not depend on how often the
  // style is applied while the label is built.
  EXPECT_GE(capture->count(engine::LogLevel::error, GetParam().message), 1);
  // 22 and not 33: the design size is written even when the style fails, but the font's factor is
  // not applied.
  EXPECT_EQ(t.fontSize, 22);
  EXPECT_EQ(t.font, nullptr);
  EXPECT_EQ(t.object().getComponent<engine::TextShadow>(), nullptr);
}

// The first case clears only the static. The fixture's own pointer keeps the settings object
// alive, so the references handed to breakIt stay valid.
INSTANTIATE_TEST_SUITE_P(
    TextStyles, TextStyleErrors,
    ::testing::Values(
        StyleError{"NoStyleSet", [](TextSettingsData&, FontSettings&) { SA::TextSettingsData = nullptr; },
                   "TextSettings null"},
        StyleError{"NoFontSettings", [](TextSettingsData& s, FontSettings&) { s.t2.fontSettings = nullptr; },
                   "textSettings t2 FontSettings null"},
        StyleError{"NoFont", [](TextSettingsData&, FontSettings& f) { f.font.clear(); },
                   "textSettings t2 FontSettings Font null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextStyles, StyleIsAppliedAgainEachTimeTheTextIsShown) {
  styles->t3.fontSettings = fontSettings;
  engine::Text& t = styled(TextType::t3, 20);
  // The label was built at 1.5 x 20 = 30. Changing the factor alone does not touch it; hiding and
  // showing it must bring 2 x 20 = 40.
  fontSettings->fontScaleSize = 2;
  t.object().setActive(false);
  t.object().setActive(true);
  EXPECT_EQ(t.fontSize, 40);
}

struct LabelCase {
  GetCurrentLevel::TextType kind;
  int saved;
  const char* expected;
};

class LevelLabels : public UiTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LevelLabels, AreWrittenFromTheSaveBeforeTheFirstFrame) {
  SA::SaveData->level = GetParam().saved;
  SceneObject& o = world->createObject("Level");
  auto& text = o.addComponent<engine::Text>();
  o.addComponent<GetCurrentLevel>().textType = GetParam().kind;
  frame();
  EXPECT_EQ(text.text, GetParam().expected);
  // A label that read the save on every frame would now show a number ten higher.
  SA::SaveData->level += 10;  // written once per lifetime
  frame();
  EXPECT_EQ(text.text, GetParam().expected);
}

// The running and failed labels show the saved number plus one, so 4 reads as LEVEL 5, while the
// completed label shows the saved number itself, so 5 also reads as LEVEL 5. The last case pins
// that 0 is written as it is.
INSTANTIATE_TEST_SUITE_P(UiLabels, LevelLabels,
                         ::testing::Values(LabelCase{GetCurrentLevel::TextType::level, 4, "LEVEL 5"},
                                           LabelCase{GetCurrentLevel::TextType::levelFailed, 4, "LEVEL 5 FAILED!"},
                                           LabelCase{GetCurrentLevel::TextType::levelCompleted, 5, "LEVEL 5 COMPLETED!"},
                                           LabelCase{GetCurrentLevel::TextType::levelCompleted, 0, "LEVEL 0 COMPLETED!"}));

// Compose is called without a component or a frame: both words come from the settings, and the
// completed form leaves the 3 unchanged.
TEST_F(UiTest, LevelLabelUsesTheWordsOfTheSettings) {
  SA::Settings->uiSettings.levelText = "STAGE";
  SA::Settings->uiSettings.levelCompletedText = "CLEARED";
  EXPECT_EQ(GetCurrentLevel::Compose(GetCurrentLevel::TextType::levelCompleted, 3), "STAGE 3 CLEARED");
}

}  // namespace
}  // namespace uitest
