// The UI through the OpenGL back end: images and texts reach the pixels where the layout put
// them (origin bottom-left), sprites and the glyph atlas the right way up. Skipped when no
// OpenGL context can be had.
#include <cstdlib>

#include "engine/render/render_system.h"
#include "tests/engine/ui_toolkit/ui_fixture.h"

using namespace engine;

namespace {

struct Pixels {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgba;
  // Pixel at (x, y) from the bottom-left corner.
  Color at(int x, int y) const {
    const std::uint8_t* p = &rgba[(std::size_t(h - 1 - y) * w + x) * 4];
    return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, p[3] / 255.f};
  }
};

TEST(UiGlPixelsTest, ImagesAndTextsLandWhereTheLayoutPutsThem) {
  World world;
  Input& input = registerInput(world);
  input.setScreenSize({200, 300});
  registerRender(world, false, 200, 300);
  RenderSystem* rs = RenderSystem::of(world);
  if (rs->headless()) GTEST_SKIP() << "no OpenGL context here";
  rs->setScreenSize({200, 300});
  registerUiToolkit(world);

  SceneObject& canvas = world.createObject("Canvas");
  canvas.addComponent<Canvas>();
  auto place = [&](float x, float y, float w, float h) -> SceneObject& {
    SceneObject& o = world.createObject("E", &canvas);
    auto& rt = o.addComponent<RectTransform>();
    rt.anchorMin = rt.anchorMax = Vec2(0);
    rt.setOffsetMin({x, y});
    rt.setOffsetMax({x + w, y + h});
    return o;
  };
  place(0, 0, 200, 300).addComponent<Image>().color = Color::black();
  place(20, 20, 60, 40).addComponent<Image>().color = {1, 0, 0, 1};
  // A sprite whose top half is green and bottom half blue shows the same way up.
  std::vector<std::uint8_t> px(4 * 4 * 4);
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      std::uint8_t* p = &px[std::size_t(row * 4 + col) * 4];
      p[0] = 0;
      p[1] = row < 2 ? 255 : 0;
      p[2] = row < 2 ? 0 : 255;
      p[3] = 255;
    }
  auto sprite = std::make_shared<Sprite>();
  sprite->nearestFilter = true;  // sharp edges between the two halves
  sprite->setPixels(4, 4, px);
  place(120, 20, 60, 60).addComponent<Image>().sprite = sprite;
  Text& t = place(10, 150, 180, 100).addComponent<Text>();
  t.text = "WOW";
  t.fontSize = 64;
  t.alignment = TextAnchor::middleCenter;

  world.step(1.f / 60);
  Pixels shot;
  ASSERT_TRUE(rs->device().readPixels(shot.w, shot.h, shot.rgba));
  ASSERT_EQ(shot.w, 200);
  EXPECT_EQ(shot.at(50, 40), Color(1, 0, 0, 1));
  EXPECT_EQ(shot.at(100, 40).r, 0);
  EXPECT_GT(shot.at(150, 70).g, 0.9f);  // upper part of the sprite: green
  EXPECT_GT(shot.at(150, 30).b, 0.9f);  // lower part: blue
  int lit = 0;
  for (int y = 150; y < 250; ++y)
    for (int x = 10; x < 190; ++x) lit += shot.at(x, y).r > 0.5f ? 1 : 0;
  EXPECT_GT(lit, 500);  // the glyphs are drawn
  for (int x = 0; x < 200; ++x) EXPECT_LT(shot.at(x, 120).r, 0.5f) << x;  // and only in their box
  if (const char* out = std::getenv("KM_UI_SHOT")) rs->captureScreenshot(out);
}

TEST(UiGlPixelsTest, AnOutlineIsASmoothRimAroundTheGlyphs) {
  World world;
  Input& input = registerInput(world);
  input.setScreenSize({200, 120});
  registerRender(world, false, 200, 120);
  RenderSystem* rs = RenderSystem::of(world);
  if (rs->headless()) GTEST_SKIP() << "no OpenGL context here";
  rs->setScreenSize({200, 120});
  registerUiToolkit(world);
  SceneObject& canvas = world.createObject("Canvas");
  canvas.addComponent<Canvas>();
  SceneObject& bg = world.createObject("Bg", &canvas);
  bg.addComponent<RectTransform>();
  bg.addComponent<Image>().color = Color::black();
  SceneObject& label = world.createObject("Label", &canvas);
  label.addComponent<RectTransform>();
  Text& t = label.addComponent<Text>();
  t.text = "I";
  t.fontSize = 110;
  t.alignment = TextAnchor::middleCenter;
  t.color = {1, 1, 1, 1};
  auto& outline = label.addComponent<TextOutline>();
  outline.effectColor = {1, 0, 0, 1};
  outline.effectDistance = {4, 4};
  world.step(1.f / 60);
  Pixels shot;
  ASSERT_TRUE(rs->device().readPixels(shot.w, shot.h, shot.rgba));
  // Across the stem at mid height: black, a red rim, white, a red rim, black; each rim about
  // 4 pixels wide, the same on both sides, with no gap between rim and stem.
  enum Kind { black, red, white, other };
  auto kind = [](Color c) {
    if (c.r < 0.2f && c.g < 0.2f) return black;
    if (c.r > 0.8f && c.g < 0.2f) return red;
    if (c.r > 0.8f && c.g > 0.8f) return white;
    return other;
  };
  std::vector<std::pair<Kind, int>> runs;
  for (int x = 0; x < 200; ++x) {
    Kind k = kind(shot.at(x, 60));
    if (k == other) continue;  // the soft edges between two bands
    if (runs.empty() || runs.back().first != k) runs.push_back({k, 0});
    ++runs.back().second;
  }
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].first, black);
  EXPECT_EQ(runs[1].first, red);
  EXPECT_EQ(runs[2].first, white);
  EXPECT_EQ(runs[3].first, red);
  EXPECT_EQ(runs[4].first, black);
  EXPECT_NEAR(runs[1].second, 4, 1.5);
  EXPECT_NEAR(runs[3].second, 4, 1.5);
  EXPECT_GT(runs[2].second, 6);
}

}  // namespace
