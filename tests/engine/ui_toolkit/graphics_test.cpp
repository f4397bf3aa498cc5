// Images (fill, slicing, textures on the device), texts (fonts, best fit, wrapping, effects),
// drawing through the render system's overlay, and UI authored as a scene file.
#include <filesystem>
#include <fstream>

#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_file.h"
#include "engine/render/null_device.h"
#include "engine/render/render_system.h"
#include "tests/engine/ui_toolkit/ui_fixture.h"

using namespace engine;
using namespace uitest;

namespace {

struct GraphicsTest : UiFixture {
  SceneObject* root = nullptr;
  void SetUp() override {
    UiFixture::SetUp();
    root = &canvas();
  }
  const UiBatch& draw(RenderDevice* device = nullptr) { return ui.buildBatch({720, 1280}, device); }
};

TEST_F(GraphicsTest, FillAmountStaysWithinZeroAndOne) {
  Image& img = box(*root, 0, 0, 100, 100);
  for (auto [given, kept] : {std::pair{1.5f, 1.f}, {-0.2f, 0.f}, {0.3f, 0.3f}}) {
    img.setFillAmount(given);
    EXPECT_FLOAT_EQ(img.fillAmount(), kept) << given;
  }
}

TEST_F(GraphicsTest, FilledImagesCoverTheirShareOfTheRectangle) {
  Image& img = box(*root, 0, 0, 100, 80);
  img.type = ImageType::filled;
  struct Case {
    FillMethod method;
    FillOrigin origin;
    float amount;
  };
  const Case cases[] = {
      {FillMethod::horizontal, FillOrigin::left, 0.25f}, {FillMethod::horizontal, FillOrigin::right, 0.6f},
      {FillMethod::vertical, FillOrigin::bottom, 0.5f},  {FillMethod::radial360, FillOrigin::bottom, 0.5f},
      {FillMethod::radial360, FillOrigin::top, 0.25f},   {FillMethod::radial360, FillOrigin::left, 0.75f},
      {FillMethod::radial360, FillOrigin::bottom, 1.f},  {FillMethod::horizontal, FillOrigin::left, 0.f},
  };
  frame();
  for (const Case& c : cases) {
    img.fillMethod = c.method;
    img.fillOrigin = c.origin;
    img.setFillAmount(c.amount);
    EXPECT_NEAR(batchArea(draw()), 8000 * c.amount, 1.f) << int(c.method) << " " << c.amount;
  }
  // A left-origin horizontal fill grows from the left edge.
  img.fillMethod = FillMethod::horizontal;
  img.fillOrigin = FillOrigin::left;
  img.setFillAmount(0.25f);
  const UiBatch& b = draw();
  float maxX = 0;
  for (const UiVertex& v : b.vertices) maxX = std::max(maxX, v.position.x);
  EXPECT_NEAR(maxX, 25, 1e-3f);
}

TEST_F(GraphicsTest, SlicedRoundedRectKeepsCornersAtAnySize) {
  Image& img = box(*root, 0, 0, 300, 100);
  img.sprite = Sprite::roundedRect(20);
  img.type = ImageType::sliced;
  frame();
  const UiBatch& b = draw();
  ASSERT_EQ(b.vertices.size(), 9u * 4);
  // The lower-left corner part stays 20 x 20 units; the whole covers the rectangle.
  EXPECT_EQ(b.vertices[2].position, Vec2(20, 20));
  EXPECT_NEAR(batchArea(b), 30000, 1e-2f);
  // A rectangle smaller than the two corners shrinks them instead of overlapping.
  img.object().getComponent<RectTransform>()->sizeDelta = {30, 30};
  frame();
  EXPECT_NEAR(batchArea(draw()), 900, 1e-2f);
}

TEST_F(GraphicsTest, TexturesAreMadeOnceAndFreedWithTheirSprite) {
  NullRenderDevice device;
  Image& img = box(*root, 0, 0, 64, 64);
  img.sprite = Sprite::circle(32);
  frame();
  TextureId first = draw(&device).commands.at(0).texture;
  EXPECT_NE(first, 0u);
  EXPECT_EQ(draw(&device).commands.at(0).texture, first);
  EXPECT_EQ(device.liveTextures(), 1u);

  img.sprite->setPixels(2, 2, std::vector<std::uint8_t>(16, 255));  // changed pixels: a new upload
  EXPECT_NE(draw(&device).commands.at(0).texture, first);
  EXPECT_EQ(device.liveTextures(), 1u);

  img.sprite.reset();
  draw(&device);
  EXPECT_EQ(device.liveTextures(), 0u);
  ui.textures().setDevice(nullptr);
}

TEST(FontTest, DefaultFontIsComfortaaBold) {
  auto font = Font::defaultFont();
  ASSERT_TRUE(font->valid());
  EXPECT_NE(font->path().find("Comfortaa-Bold"), std::string::npos) << font->path();
  EXPECT_NEAR(font->ascent(36) - font->descent(36), 36, 1e-3f);
  EXPECT_GT(font->advance('W', 36), font->advance('i', 36));
}

TEST(FontTest, UnreadableFileIsReportedWithItsPath) {
  LogCapture logs;
  Font font;
  font.name = "Broken";
  EXPECT_FALSE(font.loadFile("/nonexistent/Title.ttf"));
  EXPECT_FALSE(font.valid());
  EXPECT_TRUE(logs.contains("/nonexistent/Title.ttf"));
}

struct TextTest : GraphicsTest {
  Text& label(float w, float h, const std::string& s) {
    Text& t = rect(*root, {0, 0}, {0, 0}, {0, 0}, {w, h}, "Label").object().addComponent<Text>();
    t.text = s;
    return t;
  }
};

TEST_F(TextTest, BestFitChoosesTheLargestSizeThatFits) {
  struct Case {
    float w, h;
    std::string text;
    bool wrap;
    int min, max;
  };
  const Case cases[] = {
      {400, 40, "Hi", true, 10, 100},             // the height limits it
      {400, 1000, "Hi", true, 10, 60},            // the maximum limits it
      {200, 200, "HELLO WORLD", false, 10, 100},  // the width limits it
      {300, 300, "AMAZING WONDERFUL AWESOME FANTASTIC", true, 10, 120},  // wraps onto lines
      {40, 10, "GOOD JOB!", false, 12, 50},       // never below the minimum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Text& t = label(c.w, c.h, c.text);
    t.resizeTextForBestFit = true;
    t.resizeTextMinSize = c.min;
    t.resizeTextMaxSize = c.max;
    t.horizontalOverflow = c.wrap ? HorizontalWrapMode::wrap : HorizontalWrapMode::overflow;
    t.verticalOverflow = VerticalWrapMode::overflow;  // so a size too big shows in the height
    frame();
    const TextLayout& lay = t.layOut();
    int chosen = t.cachedBestFitSize();
    EXPECT_GE(chosen, c.min);
    EXPECT_LE(chosen, c.max);
    if (chosen > c.min) {
      EXPECT_LE(lay.height(), c.h + 1e-3f);
      EXPECT_LE(lay.width, c.w + 1e-3f);
    }
    if (chosen < c.max && chosen > c.min) {
      // One size more would not fit.
      t.resizeTextForBestFit = false;
      t.fontSize = chosen + 1;
      const TextLayout& bigger = t.layOut();
      EXPECT_TRUE(bigger.height() > c.h + 1e-3f || bigger.width > c.w + 1e-3f);
    }
    t.object().setActive(false);
  }
}

TEST_F(TextTest, WithoutBestFitTheFontSizeIsUsedAndLinesWrapAtWords) {
  Text& t = label(150, 500, "one two three four five six");
  t.fontSize = 30;
  frame();
  const TextLayout& lay = t.layOut();
  EXPECT_EQ(t.cachedBestFitSize(), 30);
  ASSERT_GT(lay.lines.size(), 1u);
  for (const auto& line : lay.lines) {
    EXPECT_LE(line.width, 150.f);
    // Lines break between words, never inside one.
    EXPECT_NE(lay.codepoints[line.begin], std::uint32_t(' '));
  }
  t.horizontalOverflow = HorizontalWrapMode::overflow;
  EXPECT_EQ(t.layOut().lines.size(), 1u);
  t.text = "a\nb\nc";
  t.object().getComponent<RectTransform>()->sizeDelta = {150, 70};  // room for two lines of 30
  frame();
  EXPECT_EQ(t.layOut().lines.size(), 2u);  // truncated at the bottom
}

TEST_F(TextTest, AlignmentPlacesTheLineInTheRectangle) {
  Text& t = label(600, 100, "NICE!");
  t.fontSize = 40;
  frame();
  auto bounds = [&] {
    const UiBatch& b = draw();
    Vec2 lo(1e9f), hi(-1e9f);
    for (const UiVertex& v : b.vertices) {
      lo = glm::min(lo, v.position);
      hi = glm::max(hi, v.position);
    }
    return std::pair{lo, hi};
  };
  t.alignment = TextAnchor::upperLeft;
  auto [l0, h0] = bounds();
  EXPECT_NEAR(l0.x, 0, 5);
  EXPECT_NEAR(h0.y, 100, 12);
  t.alignment = TextAnchor::middleCenter;
  auto [l1, h1] = bounds();
  EXPECT_NEAR((l1.x + h1.x) / 2, 300, 5);
  t.alignment = TextAnchor::lowerRight;
  auto [l2, h2] = bounds();
  EXPECT_NEAR(h2.x, 600, 5);
  EXPECT_LT(h2.y, 50);
}

TEST_F(TextTest, EffectsDrawLayersBelowTheTextInComponentOrder) {
  Text& t = label(400, 100, "WOW");
  t.color = {1, 1, 1, 0.5f};
  t.fontSize = 36;
  frame();
  std::size_t glyphQuads = draw().vertices.size() / 4;
  ASSERT_EQ(glyphQuads, 3u);
  const float textEdge = draw().commands.at(0).distanceEdge;
  EXPECT_NEAR(textEdge, Font::kFieldEdge / 255.f, 1e-6f);

  auto& shadow = t.object().addComponent<TextShadow>();
  shadow.effectColor = {0, 0, 0, 1};
  shadow.effectDistance = {0, -5};
  auto& outline = t.object().addComponent<TextOutline>();
  outline.effectColor = {1, 0, 0, 1};
  outline.effectDistance = {2, 2};
  const UiBatch& b = draw();
  // The outline rims the shadow and the text, then come the shadow and the text: 4 layers.
  ASSERT_EQ(b.vertices.size(), glyphQuads * 4 * 4);
  const std::size_t layer = glyphQuads * 4;
  EXPECT_EQ(b.vertices.front().color, Color(1, 0, 0, 0.5f));    // outline takes the text's alpha
  EXPECT_EQ(b.vertices[2 * layer].color, Color(0, 0, 0, 0.5f));  // the shadow
  EXPECT_EQ(b.vertices.back().color, Color(1, 1, 1, 0.5f));      // the text itself, last
  // The shadow layer is the text moved down by 5 units (quads of equal size).
  EXPECT_NEAR(b.vertices[2 * layer].position.y - b.vertices[3 * layer].position.y, -5, 1e-3f);
  // Rims are cut further out in the field (a lower level), 2 units at size 36 being 56/18 texels;
  // the shadow and the text share the edge and one command.
  ASSERT_EQ(b.commands.size(), 2u);
  EXPECT_TRUE(b.commands[0].alphaTexture);
  EXPECT_NEAR(b.commands[0].distanceEdge, Font::fieldEdge(2.f * Font::kFieldSize / 36.f), 1e-6f);
  EXPECT_LT(b.commands[0].distanceEdge, textEdge);
  EXPECT_EQ(b.commands[1].distanceEdge, textEdge);
  // A rim's quad is larger than the glyph's by its thickness (and never beyond the padding).
  float rimWidth = b.vertices[2].position.x - b.vertices[0].position.x;
  float glyphWidth = b.vertices[3 * layer + 2].position.x - b.vertices[3 * layer].position.x;
  EXPECT_NEAR(rimWidth - glyphWidth, 4, 1e-3f);

  outline.setEnabled(false);
  EXPECT_EQ(draw().vertices.size(), glyphQuads * 4 * 2);
  // An effect is not a shadow or outline of the other kind.
  EXPECT_EQ(t.object().getComponent<TextShadow>(), &shadow);
  EXPECT_EQ(t.object().getComponent<TextOutline>(), &outline);
}

TEST(FontTest, GlyphsAreDistanceFieldsWithTheOutlineAtTheEdgeLevel) {
  auto font = Font::defaultFont();
  ASSERT_TRUE(font->valid());
  const Font::Glyph& g = font->glyph('I');
  ASSERT_GT(g.size.x, 2.f * Font::kFieldPadding);
  const UiPixels& atlas = *font->atlas();
  auto alphaAt = [&](int col, int row) {
    return int(atlas.rgba[(std::size_t(g.y + row) * atlas.width + g.x + col) * 4 + 3]);
  };
  int mid = int(g.size.y) / 2;
  // Across the middle row: zero at the margin, rising through the edge level to the stem's
  // core and falling again, so every cut below the edge makes one wider band.
  EXPECT_LT(alphaAt(0, mid), 20);
  EXPECT_LT(alphaAt(int(g.size.x) - 1, mid), 20);
  EXPECT_GT(alphaAt(int(g.size.x) / 2, mid), int(Font::kFieldEdge) + 10);
  auto bandWidth = [&](float level) {
    int n = 0;
    for (int col = 0; col < int(g.size.x); ++col) n += alphaAt(col, mid) >= level * 255.f ? 1 : 0;
    return n;
  };
  int stem = bandWidth(Font::fieldEdge(0));
  int rim = bandWidth(Font::fieldEdge(3));
  EXPECT_NEAR(rim - stem, 6, 1.5);  // 3 texels on each side
  // The same glyph again is the same field, and a blank has none.
  EXPECT_EQ(font->glyph('I').x, g.x);
  EXPECT_EQ(font->glyph(' ').size, Vec2(0));
}

// A device that says it draws, so the render system runs its overlays.
struct DrawingDevice : NullRenderDevice {
  bool headless() const override { return false; }
};

TEST(OverlayTest, TheUiIsDrawnOverTheSceneThroughTheRenderSystem) {
  World world;
  registerInput(world);
  auto device = std::make_unique<DrawingDevice>();
  DrawingDevice* dev = device.get();
  world.addSystem<RenderSystem>(world, std::move(device));
  registerUiToolkit(world);
  SceneObject& c = world.createObject("Canvas");
  c.addComponent<Canvas>();
  c.addComponent<Image>();  // a full-canvas image on the canvas itself
  world.step(1.f / 60);
  EXPECT_EQ(dev->uiBatchesDrawn, 1);
  EXPECT_EQ(UiSystem::of(world)->batch().vertices.size(), 4u);
}

TEST(UiSceneFileTest, UiIsAuthoredAsJson) {
  World world;
  registerInput(world).setScreenSize({1080, 1920});
  registerUiToolkit(world);
  auto objects = nlohmann::json::parse(R"([
    { "id": 1, "name": "Canvas", "components": [
        { "type": "Canvas", "sortingOrder": 3 },
        { "type": "CanvasScaler", "uiScaleMode": "scaleWithScreenSize", "referenceResolution": [720, 1280],
          "matchWidthOrHeight": 0 },
        { "type": "RectTransform" } ],
      "children": [
        { "id": 2, "name": "Bar", "components": [
            { "type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
              "sizeDelta": [0, 100] },
            { "type": "CanvasGroup", "alpha": 0.5 },
            { "type": "Image", "color": "#FF8800", "imageType": "filled", "fillAmount": 3,
              "sprite": "UI/RoundedRect" } ],
          "children": [
            { "id": 3, "name": "Label", "components": [
                { "type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
                { "type": "Text", "text": "LEVEL 5", "fontSize": 30, "alignment": "middleCenter",
                  "resizeTextForBestFit": true, "resizeTextMaxSize": 60 },
                { "type": "TextOutline", "effectDistance": [2, 2] } ] } ] } ] }
  ])");
  LogCapture logs;
  int errors = 0;
  buildObjects(world, objects, "menu.json", nullptr, nullptr, &errors);
  EXPECT_EQ(errors, 0);
  for (const auto& e : logs.entries()) ADD_FAILURE() << e.message;
  world.step(1.f / 60);
  SceneObject* bar = world.find("Bar");
  ASSERT_NE(bar, nullptr);
  Image* img = bar->getComponent<Image>();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->type, ImageType::filled);
  EXPECT_FLOAT_EQ(img->fillAmount(), 1.f);
  ASSERT_NE(img->sprite, nullptr);  // a built-in asset, named like any other
  EXPECT_EQ(img->sprite->border, Vec4(32));
  ScreenRect r = bar->getComponent<RectTransform>()->screenRect();
  EXPECT_NEAR(r.height, 150, 1e-3f);  // 100 units at 1.5 pixels per unit
  EXPECT_NEAR(r.y + r.height, 1920, 1e-3f);
  Text* label = world.find("Label")->getComponent<Text>();
  EXPECT_EQ(label->alignment, TextAnchor::middleCenter);
  // Chosen in the frame's layout, with nothing drawn (headless).
  EXPECT_GT(label->cachedBestFitSize(), 30);
  EXPECT_LE(label->cachedBestFitSize(), 60);
}

TEST(UiAssetTest, FontAndSpriteAssetsLoadFromTheStore) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("km_ui_assets-" + std::to_string(::getpid()));
  fs::create_directories(dir / "Fonts");
  std::ofstream(dir / "Fonts" / "Title.json")
      << R"({ "type": "Font", "file": "/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf" })";
  std::ofstream(dir / "Button.json") << R"({ "type": "Sprite", "roundedRadius": 12 })";
  std::ofstream(dir / "Missing.json") << R"({ "type": "Sprite", "image": "UI/none.png" })";
  World world({dir.string(), 1});
  registerUiToolkit(world);
  auto font = world.resources().load<Font>("Fonts/Title");
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->valid());
  auto sprite = world.resources().load<Sprite>("Button");
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->width(), 26);
  EXPECT_EQ(sprite->border, Vec4(12));
  LogCapture logs;
  auto missing = world.resources().load<Sprite>("Missing");
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(logs.contains("UI/none.png"));
  EXPECT_GT(missing->width(), 0);  // drawable placeholder
  fs::remove_all(dir);
}

}  // namespace
