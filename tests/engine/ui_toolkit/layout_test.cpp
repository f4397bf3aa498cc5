// Canvas scaling, anchored rectangles, group alpha and draw order, and a kept layout that
// follows every change.
#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "tests/engine/ui_toolkit/ui_fixture.h"

using namespace engine;
using namespace uitest;

namespace {

// One row of the scaler table. The test writes `factor` to both scaler fields, so the row's mode
// decides which one counts: the 2 in the constantPixelSize row is the scale itself, while the 7 in
// a matchWidthOrHeight row is a match weight.
struct ScalerCase {
  Vec2 screen;
  ScaleMode mode;
  ScreenMatchMode match;
  float factor;  // match factor or constant scale
  float expected;
};

TEST(CanvasScalerTest, FactorsFollowTheScreen) {
  // The two ratios to this reference decide each row. A 1080 x 1920 screen gives 1.5 by width and
  // by height, so the match weight cannot show there; 1080 x 2400 gives 1080 / 720 = 1.5 by width
  // and 2400 / 1280 = 1.875 by height, which tells weights 0 and 1, and expand and shrink, apart.
  const Vec2 ref{720, 1280};
  const ScalerCase cases[] = {
      {{1080, 1920}, ScaleMode::scaleWithScreenSize, ScreenMatchMode::matchWidthOrHeight, 0, 1.5f},
      {{1080, 1920}, ScaleMode::scaleWithScreenSize, ScreenMatchMode::matchWidthOrHeight, 1, 1.5f},
      {{1080, 2400}, ScaleMode::scaleWithScreenSize, ScreenMatchMode::matchWidthOrHeight, 0, 1.5f},
      {{1080, 2400}, ScaleMode::scaleWithScreenSize, ScreenMatchMode::matchWidthOrHeight, 1, 1.875f},
      // Half way blends in log space: the geometric mean of 1.5 and 1.875.
      {{1080, 2400}, ScaleMode::scaleWithScreenSize, ScreenMatchMode::matchWidthOrHeight, 0.5f, 1.6770510f},
      {{1536, 2048}, ScaleMode::scaleWithScreenSize, ScreenMatchMode::matchWidthOrHeight, 1, 1.6f},
      {{1080, 2400}, ScaleMode::scaleWithScreenSize, ScreenMatchMode::expand, 0, 1.5f},
      {{1080, 2400}, ScaleMode::scaleWithScreenSize, ScreenMatchMode::shrink, 0, 1.875f},
      {{1080, 2400}, ScaleMode::scaleWithScreenSize, ScreenMatchMode::matchWidthOrHeight, 7, 1.875f},  // held at 1
      {{0, 0}, ScaleMode::scaleWithScreenSize, ScreenMatchMode::matchWidthOrHeight, 0, 1.f},  // minimised window
      {{1080, 2400}, ScaleMode::constantPixelSize, ScreenMatchMode::matchWidthOrHeight, 2, 2.f},
  };
  for (const ScalerCase& c : cases) {
    // The scaler stands alone, on no object and in no world: factorFor gets the screen as an
    // argument, so no frame has to run before the result is read.
    CanvasScaler s;
    s.uiScaleMode = c.mode;
    s.referenceResolution = ref;
    s.screenMatchMode = c.match;
    s.matchWidthOrHeight = c.factor;
    s.scaleFactor = c.factor;
    EXPECT_NEAR(s.factorFor(c.screen), c.expected, 1e-5f) << c.screen.x << "x" << c.screen.y << " match " << c.factor;
  }
}

struct LayoutTest : UiFixture {};

TEST_F(LayoutTest, AnchorsOffsetsAndPivotPlaceRectanglesInPixels) {
  // This canvas has scale 1 on the fixture's 720 x 1280 screen, so canvas units and pixels are the
  // same number and the expected rectangles can be worked out directly from the anchors.
  SceneObject& c = canvas();
  struct Case {
    Vec2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    ScreenRect expected;
  };
  // How the first row works out: the size is the anchored span plus sizeDelta, 720 - 40 = 680 by
  // 1280 - 60 = 1220. The pivot sits at the middle of the span plus anchoredPosition, (350, 630),
  // and half the size back from there gives the corner (10, 20). In the second row the span is
  // zero, so sizeDelta is the whole size and x is 360 + 10 - 50 = 320.
  const Case cases[] = {
      // Stretched with margins: left 10, bottom 20, right 30, top 40.
      {{0, 0}, {1, 1}, {0.5f, 0.5f}, {-10, -10}, {-40, -60}, {10, 20, 680, 1220}},
      // Centred, 100 x 50, moved 10 right.
      {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {10, 0}, {100, 50}, {320, 615, 100, 50}},
      // Hanging from the top-right corner by its lower-left pivot.
      {{1, 1}, {1, 1}, {0, 0}, {-100, -100}, {50, 50}, {620, 1180, 50, 50}},
      // A bottom bar: full width, 120 high.
      {{0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 120}, {0, 0, 720, 120}},
  };
  // Filled in the order of `cases`, since the checks below pair the two by index. The rectangles
  // are all created first so that one frame places the lot.
  std::vector<RectTransform*> rts;
  for (const Case& k : cases) {
    auto& rt = world.createObject("R", &c).addComponent<RectTransform>();
    rt.anchorMin = k.anchorMin;
    rt.anchorMax = k.anchorMax;
    rt.pivot = k.pivot;
    rt.anchoredPosition = k.anchoredPosition;
    rt.sizeDelta = k.sizeDelta;
    rts.push_back(&rt);
  }
  frame();
  for (std::size_t i = 0; i < rts.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    ScreenRect r = rts[i]->screenRect();
    EXPECT_NEAR(r.x, cases[i].expected.x, 1e-3f);
    EXPECT_NEAR(r.y, cases[i].expected.y, 1e-3f);
    EXPECT_NEAR(r.width, cases[i].expected.width, 1e-3f);
    EXPECT_NEAR(r.height, cases[i].expected.height, 1e-3f);
  }
}

TEST_F(LayoutTest, SettingOneOffsetKeepsTheOtherEdge) {
  SceneObject& c = canvas();
  RectTransform& rt = rect(c, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  // The offsets are both zero at this point, so moving the pivot shifts nothing. An off-centre
  // pivot, different on each axis, makes the test sensitive to a setter that changes the size but
  // forgets to correct the position for the pivot.
  rt.pivot = {0.25f, 0.75f};
  // Moving the lower-left edge by (50, 60) has to change size and position together. The size
  // delta becomes (-50, -60), and with this pivot the anchored position becomes 50 - 50 * 0.25 =
  // 37.5 across and 60 - 60 * 0.75 = 15 up; only that pair leaves the upper-right edge at zero.
  rt.setOffsetMin({50, 60});
  EXPECT_EQ(rt.offsetMax(), Vec2(0, 0));
  rt.setOffsetMax({-5, -6});
  EXPECT_EQ(rt.offsetMin(), Vec2(50, 60));
  frame();
  ScreenRect r = rt.screenRect();
  EXPECT_NEAR(r.x, 50, 1e-3f);
  EXPECT_NEAR(r.y, 60, 1e-3f);
  // Both margins come off the full canvas: 50 on the left and 5 on the right leave 665, 60 below
  // and 6 above leave 1214.
  EXPECT_NEAR(r.width, 720 - 55, 1e-3f);
  EXPECT_NEAR(r.height, 1280 - 66, 1e-3f);
}

TEST_F(LayoutTest, ChildrenFollowParentsScaledCanvasAndTransformScale) {
  // At two pixels per unit this screen is again a canvas of 720 x 1280 units, so the layout is
  // worked out in the familiar units and doubled at the end.
  input.setScreenSize({1440, 2560});
  SceneObject& c = canvas(0, 2);  // two pixels per unit
  // With 20 units of margin all round, the panel is 680 x 1240 units. Its children's anchors are
  // fractions of that, not of the canvas: the left half is 340 units wide, or 680 pixels, and
  // starts at pixel 40.
  RectTransform& panel = rect(c, {0, 0}, {1, 1}, {20, 20}, {-20, -20}, "Panel");
  RectTransform& left = rect(panel.object(), {0, 0}, {0.5f, 1}, {0, 0}, {0, 0}, "Left");
  RectTransform& badge = rect(panel.object(), {0.5f, 0.5f}, {0.5f, 0.5f}, {-50, -50}, {50, 50}, "Badge");
  // The transform's scale comes on top of the canvas scale: 100 units * 2 * 1.5 = 300 pixels. The
  // centre stays at the middle of the screen, (720, 1280), because the panel's margins are
  // symmetric.
  badge.object().transform().setLocalScale({1.5f, 1.5f, 1});  // popping in, about its centre
  frame();
  ScreenRect l = left.screenRect();
  EXPECT_NEAR(l.x, 40, 1e-3f);
  EXPECT_NEAR(l.y, 40, 1e-3f);
  EXPECT_NEAR(l.width, (720 - 40) / 2.f * 2, 1e-3f);
  EXPECT_NEAR(l.height, (1280 - 40) * 2.f, 1e-3f);
  ScreenRect b = badge.screenRect();
  EXPECT_NEAR(b.width, 300, 1e-3f);
  EXPECT_NEAR(b.x + b.width / 2, 720, 1e-3f);
  EXPECT_NEAR(b.y + b.height / 2, 1280, 1e-3f);
  // Hit testing has to use the scaled rectangle, whose right edge is 150 pixels from the centre.
  // Without the 1.5 the edge would lie at 100 and the first of these points would miss.
  EXPECT_TRUE(badge.containsScreenPoint({720 + 140, 1280}));
  EXPECT_FALSE(badge.containsScreenPoint({720 + 160, 1280}));
}

TEST_F(LayoutTest, GroupAlphaMultipliesDownTheHierarchy) {
  SceneObject& c = canvas();
  RectTransform& outer = rect(c, {0, 0}, {1, 1}, {0, 0}, {0, 0}, "Outer");
  outer.object().addComponent<CanvasGroup>().alpha = 0.5f;
  RectTransform& inner = rect(outer.object(), {0, 0}, {1, 1}, {0, 0}, {0, 0}, "Inner");
  auto& innerGroup = inner.object().addComponent<CanvasGroup>();
  innerGroup.alpha = 0.5f;
  Image& img = box(inner.object(), 0, 0, 10, 10);
  img.color = {1, 1, 1, 0.8f};

  frame();
  const UiBatch& b = ui.buildBatch({720, 1280}, nullptr);
  ASSERT_EQ(b.vertices.size(), 4u);
  // Both groups and the image's own alpha multiply: 0.5 * 0.5 * 0.8 = 0.2.
  EXPECT_NEAR(b.vertices[0].color.a, 0.2f, 1e-6f);

  // This cuts off the outer group only; the inner group's own alpha still counts, giving 0.5 * 0.8
  // = 0.4. No frame is stepped in between, so buildBatch itself has to pick up the change.
  innerGroup.ignoreParentGroups = true;
  EXPECT_NEAR(ui.buildBatch({720, 1280}, nullptr).vertices[0].color.a, 0.4f, 1e-6f);

  // Drawing and hit testing part ways here: a fully transparent graphic adds no vertices to the
  // batch, but raycast must still return it.
  innerGroup.alpha = 0;  // invisible, yet it still catches the pointer
  EXPECT_TRUE(ui.buildBatch({720, 1280}, nullptr).vertices.empty());
  EXPECT_EQ(ui.raycast({5, 5}), &img);
}

TEST_F(LayoutTest, DrawOrderIsHierarchyWithinCanvasesAndSortOrderAcross) {
  // The canvas that is to end up on top is created first, so creation order alone would give the
  // wrong result and only the sort order can put it last.
  SceneObject& top = canvas(5);
  SceneObject& bottom = canvas(0);
  Image& onTop = box(top, 0, 0, 10, 10);
  // The four boxes cover the same 10 x 10 pixels, so their positions cannot tell them apart. A
  // colour each identifies the quads in the batch.
  onTop.color = {1, 0, 0, 1};
  Image& parent = box(bottom, 0, 0, 10, 10);
  parent.color = {0, 1, 0, 1};
  Image& child = box(parent.object(), 0, 0, 10, 10);
  child.color = {0, 0, 1, 1};
  Image& sibling = box(bottom, 0, 0, 10, 10);
  sibling.color = {1, 1, 0, 1};
  frame();
  const UiBatch& b = ui.buildBatch({720, 1280}, nullptr);
  // Four quads of four vertices each. Index i * 4 is therefore the first vertex of quad i, and the
  // colours found there spell out the draw order: a parent, then its child, then the parent's next
  // sibling.
  ASSERT_EQ(b.vertices.size(), 16u);
  const Color order[] = {parent.color, child.color, sibling.color, onTop.color};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.vertices[std::size_t(i) * 4].color, order[i]) << i;
  EXPECT_EQ(b.commands.size(), 1u);  // untextured quads share one draw command

  // Inactive objects and disabled graphics are neither drawn nor hit.
  sibling.setEnabled(false);
  // Switching the parent off takes the child with it. With the sibling's quad gone too, 16 - 4 - 8
  // = 4 vertices remain, those of the top canvas.
  parent.object().setActive(false);
  frame();
  EXPECT_EQ(ui.buildBatch({720, 1280}, nullptr).vertices.size(), 4u);
  EXPECT_EQ(ui.raycast({5, 5}), &onTop);
  top.setActive(false);
  frame();
  EXPECT_EQ(ui.raycast({5, 5}), nullptr);
}

TEST_F(LayoutTest, CanvasesOfOneSortOrderAreDrawnInHierarchyOrder) {
  // Top-level objects of the scene in creation order, then those that survive loads; below
  // them, sibling order.
  SceneObject& kept = canvas();
  // This canvas is created first but must come out last, because surviving objects are ordered
  // after the scene's own top-level objects.
  world.markSurvivesLoads(kept);
  box(kept, 0, 0, 10, 10).color = {1, 0, 0, 1};
  SceneObject& first = canvas();
  box(first, 0, 0, 10, 10).color = {0, 1, 0, 1};
  // The holder has no canvas itself. It puts the next two canvases one level down, where sibling
  // order rather than creation order has to decide between them.
  SceneObject& holder = world.createObject("Holder");
  SceneObject& second = world.createObject("Second", &holder);
  second.addComponent<Canvas>();
  box(second, 0, 0, 10, 10).color = {0, 0, 1, 1};
  SceneObject& moved = world.createObject("Moved", &holder);
  moved.addComponent<Canvas>();
  box(moved, 0, 0, 10, 10).color = {1, 1, 0, 1};
  // Moves the later-created canvas in front of "Second", so yellow is expected before blue. The
  // whole order is then first, moved, second, kept.
  moved.transform().setSiblingIndex(0);
  frame();
  const UiBatch& b = ui.buildBatch({720, 1280}, nullptr);
  ASSERT_EQ(b.vertices.size(), 16u);
  const Color order[] = {{0, 1, 0, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.vertices[std::size_t(i) * 4].color, order[i]) << i;
}

TEST_F(LayoutTest, CanvasInsideACanvasIsDrawnOnceAsPartOfTheOuterOne) {
  SceneObject& outer = canvas(0);
  SceneObject& inner = world.createObject("Inner", &outer);
  // The high sort order is there to be ignored: a nested canvas takes its place in the outer
  // canvas's hierarchy. If the 50 counted, blue would be drawn last instead of red.
  inner.addComponent<Canvas>().sortingOrder = 50;
  box(inner, 0, 0, 10, 10).color = {0, 0, 1, 1};
  box(outer, 0, 0, 10, 10).color = {1, 0, 0, 1};  // a later sibling: drawn over the inner canvas
  frame();
  const UiBatch& b = ui.buildBatch({720, 1280}, nullptr);
  // Two boxes make eight vertices. Were the inner canvas also drawn as a canvas in its own right,
  // its box would appear twice and the count would be 12.
  ASSERT_EQ(b.vertices.size(), 8u);
  EXPECT_EQ(b.vertices.back().color, Color(1, 0, 0, 1));
}

// A class built on a UI class is what its bases are: drawn, hit and clicked like them.
struct ClickableImage : Image, PointerClickHandler {
  KM_COMPONENT(ClickableImage)
  int clicks = 0;
  void onPointerClick(const PointerEvent&) override { ++clicks; }
};

TEST_F(LayoutTest, ClassesBuiltOnUiClassesAreLaidOutDrawnAndClicked) {
  SceneObject& c = canvas();
  RectTransform& rt = rect(c, {0, 0}, {0, 0}, {10, 10}, {110, 60}, "Derived");
  auto& img = rt.object().addComponent<ClickableImage>();
  frame();
  // Exactly one entry shows that the derived class is found as a graphic, and that it is not
  // listed once for itself and again for its base.
  ASSERT_EQ(ui.graphics().size(), 1u);
  EXPECT_EQ(ui.graphics()[0], &img);
  EXPECT_EQ(ui.raycast({20, 20}), &img);
  // The rectangle spans (10, 10) to (110, 60), so this point lies inside it. The click has to
  // reach the handler interface that the class adds beside its Image base.
  tap({20, 20});
  EXPECT_EQ(img.clicks, 1);
}

// A switched-off rectangle still places its object, and so does one asked to be destroyed
// until the end of its frame; after that the object fills its parent.
TEST_F(LayoutTest, SwitchedOffRectanglesPlaceTheirObjectAndDestroyedOnesNoLonger) {
  SceneObject& c = canvas();
  RectTransform& rt = rect(c, {0, 0}, {0, 0}, {10, 10}, {110, 60}, "Child");
  Image& img = rt.object().addComponent<Image>();
  frame();
  // The offsets (10, 10) and (110, 60) on a single anchor point give 100 x 50. The size is read
  // through the image, which shows what the object is given rather than what the rectangle
  // component stores.
  EXPECT_EQ(img.rect().size, Vec2(100, 50));

  rt.setEnabled(false);
  frame();
  EXPECT_EQ(img.rect().size, Vec2(100, 50));

  // Only asks for the destruction. The next check calls layout directly instead of stepping a
  // frame, since a whole frame would already carry the destruction out.
  world.destroy(rt);
  ui.layout({720, 1280});
  EXPECT_EQ(img.rect().size, Vec2(100, 50));
  frame();  // the destruction takes effect at its end
  // A further layout is needed because the rectangle disappears only at the end of the frame. With
  // no rectangle of its own, the object now takes the canvas's full 720 x 1280.
  ui.layout({720, 1280});
  EXPECT_EQ(img.rect().size, Vec2(720, 1280));
}

}  // namespace

// A small HUD laid out and left alone for a few frames, so that its layout is being kept: two
// canvases of one sort order, a faded panel with an image, a best-fit label, a switched-off
// image and an image without a rectangle of its own holding one more image, and a second
// image beside the panel.
struct KeptHud {
  // Must stay declared before `input`, whose initialiser registers the input with this world;
  // members are initialised in the order of their declaration.
  World world;
  Input& input = registerInput(world);
  UiSystem* ui = nullptr;
  SceneObject* canvasA = nullptr;
  SceneObject* canvasB = nullptr;
  CanvasScaler* scaler = nullptr;
  CanvasGroup* outerGroup = nullptr;
  CanvasGroup* group = nullptr;
  RectTransform* panel = nullptr;
  RectTransform* child = nullptr;
  RectTransform* side = nullptr;
  SceneObject* hidden = nullptr;
  SceneObject* bare = nullptr;
  Text* label = nullptr;

  KeptHud() {
    registerUiToolkit(world);
    ui = UiSystem::of(world);
    input.setScreenSize({720, 1280});
    canvasA = &makeCanvas("A");
    scaler = canvasA->getComponent<CanvasScaler>();
    outerGroup = &canvasA->addComponent<CanvasGroup>();
    // Together with the panel group's 0.8 this gives the panel's graphics an alpha of 0.4.
    // Ignoring the parents would give 0.8 and switching the panel's group off 0.5, so each of
    // those changes shows as a different number.
    outerGroup->alpha = 0.5f;
    panel = &rect(*canvasA, "Panel", {0.1f, 0.1f}, {0.9f, 0.5f});
    panel->object().addComponent<Image>();
    group = &panel->object().addComponent<CanvasGroup>();
    group->alpha = 0.8f;
    child = &rect(panel->object(), "Child", {0, 0}, {0.5f, 1});
    child->object().addComponent<Image>();
    // The label fills the right half of the panel, so its best-fit size depends on the panel's
    // rectangle as well as on its text. A change to the panel's size has to reach the text too.
    RectTransform& l = rect(panel->object(), "Label", {0.5f, 0}, {1, 1});
    label = &l.object().addComponent<Text>();
    label->text = "SCORE";
    label->resizeTextForBestFit = true;
    label->resizeTextMinSize = 8;
    label->resizeTextMaxSize = 200;
    hidden = &rect(panel->object(), "Hidden", {0, 0}, {1, 1}).object();
    hidden->addComponent<Image>();
    // Kept inactive so that the "object switched on" case has something to bring into the layout.
    hidden->setActive(false);
    bare = &world.createObject("Bare", &panel->object());
    bare->addComponent<Image>();  // takes the panel's rectangle
    RectTransform& inBare = rect(*bare, "InBare", {0.25f, 0.25f}, {0.75f, 0.75f});
    inBare.object().addComponent<Image>();
    side = &rect(*canvasA, "Side", {0.6f, 0.6f}, {0.9f, 0.9f});
    side->object().addComponent<Image>();
    canvasB = &makeCanvas("B");
    rect(*canvasB, "OnB", {0, 0}, {0.2f, 0.2f}).object().addComponent<Image>();
    world.stepFrames(3);
  }
  // Canvas B is made after canvas A with the same settings, so A comes first until a case changes
  // the sort order or marks A as surviving loads.
  SceneObject& makeCanvas(const char* name) {
    SceneObject& o = world.createObject(name);
    o.addComponent<RectTransform>();
    o.addComponent<Canvas>();
    o.addComponent<CanvasScaler>();
    return o;
  }
  RectTransform& rect(SceneObject& parent, const char* name, Vec2 anchorMin, Vec2 anchorMax) {
    SceneObject& o = world.createObject(name, &parent);
    auto& rt = o.addComponent<RectTransform>();
    rt.anchorMin = anchorMin;
    rt.anchorMax = anchorMax;
    // With no size added, a rectangle covers exactly the box between its anchors. The panel, for
    // example, is 0.8 * 720 = 576 wide and 0.4 * 1280 = 512 high.
    rt.sizeDelta = Vec2(0);
    return rt;
  }

  // Everything a layout produces: the draw order with each graphic's placement, alpha and
  // pointer catching, every rectangle's placement, the texts' chosen sizes, the canvases' scales.
  std::string result() {
    std::ostringstream out;
    // Nine significant digits are enough to tell any two different floats apart, so equal strings
    // mean equal placements and not merely close ones.
    out.precision(9);
    auto affine = [&](const Affine2& m) { out << m.a << ' ' << m.b << ' ' << m.c << ' ' << m.d << ' ' << m.tx << ' ' << m.ty; };
    auto box = [&](const UiRect& r) { out << r.min.x << ' ' << r.min.y << ' ' << r.size.x << ' ' << r.size.y << ' '; };
    // The graphics are written in the order the system lists them, so a change that only reorders
    // drawing still changes the string.
    for (Graphic* g : ui->graphics()) {
      out << g->object().name() << ": ";
      box(g->rect());
      affine(g->localToScreen());
      out << " alpha " << g->groupAlpha() << (g->catchesPointer() ? " catches" : "") << '\n';
    }
    for (RectTransform* rt : world.findComponents<RectTransform>(true)) {
      out << "rect " << rt->object().name() << ": ";
      box(rt->rect());
      affine(rt->localToScreen());
      out << '\n';
    }
    out << "label size " << label->cachedBestFitSize() << '\n';
    for (Canvas* c : world.findComponents<Canvas>(true)) out << "scale " << c->scaleFactor() << '\n';
    return out.str();
  }
  // The same frame's layout made afresh: a layout for another screen size first forgets the kept one.
  std::string freshResult() {
    // Ends on the real size, so both results describe the same screen. The call replaces the kept
    // layout, which is why callers take the kept result before they ask for this one.
    Vec2 screen = input.screenSize();
    ui->layout(screen + Vec2(1));
    ui->layout(screen);
    return result();
  }
};

TEST(KeptLayoutTest, EveryChangeThatLayoutReadsIsSeenByTheNextLayout) {
  struct Case {
    const char* what;
    std::function<void(KeptHud&)> change;
  };
  const Case cases[] = {
      {"anchored position", [](KeptHud& h) { h.child->anchoredPosition = {5, -3}; }},
      {"size of a parent", [](KeptHud& h) { h.panel->sizeDelta = {40, 20}; }},
      {"anchors", [](KeptHud& h) { h.child->anchorMax = {1, 1}; }},
      {"pivot", [](KeptHud& h) { h.child->pivot = {0, 1}; h.child->sizeDelta = {10, 10}; }},
      {"offsets", [](KeptHud& h) { h.side->setOffsetMax({-4, -4}); }},
      {"two rectangles apart", [](KeptHud& h) {
         // These two rectangles sit in separate branches, one beside the panel and one inside it.
         // Laying out again below one of them does not cover the other, so both changes have to be
         // noticed.
         h.side->anchoredPosition = {0, 7};
         h.child->sizeDelta = {3, 3};
       }},
      {"a rectangle and one below it", [](KeptHud& h) {
         // Here one changed rectangle lies inside the other. The child has to take in both its own
         // new size and its parent's move.
         h.panel->anchoredPosition = {0, 7};
         h.child->sizeDelta = {3, 3};
       }},
      {"local scale", [](KeptHud& h) { h.panel->transform().setLocalScale({2, 1.5f, 1}); }},
      {"local rotation", [](KeptHud& h) { h.child->transform().setLocalEulerAngles({0, 0, 30}); }},
      {"group alpha", [](KeptHud& h) { h.group->alpha = 0.25f; }},
      {"group blocking", [](KeptHud& h) { h.group->blocksRaycasts = false; }},
      {"group ignoring its parents", [](KeptHud& h) { h.group->ignoreParentGroups = true; }},
      {"group switched off", [](KeptHud& h) { h.group->setEnabled(false); }},
      {"graphic switched off", [](KeptHud& h) { h.child->object().getComponent<Image>()->setEnabled(false); }},
      {"object switched off", [](KeptHud& h) { h.child->object().setActive(false); }},
      {"object switched on", [](KeptHud& h) { h.hidden->setActive(true); }},
      {"object added", [](KeptHud& h) { h.rect(h.panel->object(), "New", {0, 0}, {1, 1}).object().addComponent<Image>(); }},
      {"rectangle added", [](KeptHud& h) { h.bare->addComponent<RectTransform>().sizeDelta = {10, 10}; }},
      {"object destroyed", [](KeptHud& h) { h.world.destroy(h.child->object()); }},
      {"sibling order", [](KeptHud& h) { h.side->transform().setSiblingIndex(0); }},
      {"new parent", [](KeptHud& h) { h.child->transform().setParent(&h.side->transform(), false); }},
      {"sort order", [](KeptHud& h) { h.canvasB->getComponent<Canvas>()->sortingOrder = -1; }},
      {"canvas switched off", [](KeptHud& h) { h.canvasB->getComponent<Canvas>()->setEnabled(false); }},
      {"canvas kept over loads", [](KeptHud& h) { h.world.markSurvivesLoads(*h.canvasA); }},
      {"scaler factor", [](KeptHud& h) { h.scaler->scaleFactor = 2; }},
      {"scaler mode", [](KeptHud& h) {
         // Both ratios of the 720 x 1280 screen to this reference are 2, so the expected scale
         // does not depend on how width and height are weighted.
         h.scaler->uiScaleMode = ScaleMode::scaleWithScreenSize;
         h.scaler->referenceResolution = {360, 640};
       }},
      {"screen size", [](KeptHud& h) { h.input.setScreenSize({1080, 1920}); }},
      {"text", [](KeptHud& h) { h.label->text = "A MUCH LONGER SCORE LINE"; }},
      {"best fit", [](KeptHud& h) { h.label->resizeTextForBestFit = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new HUD, so changes do not add up and a failure belongs to the one case
    // named in the trace.
    KeptHud hud;
    std::string before = hud.result();
    c.change(hud);
    // Laid out again within the frame (as drawing does), then in the next frame.
    hud.ui->layout(hud.input.screenSize());
    std::string now = hud.result();
    // Guards the table itself: a change that left the result as it was would pass the comparison
    // below even if layout never noticed it.
    EXPECT_NE(now, before) << "the change is one that layout shows";
    EXPECT_EQ(now, hud.freshResult());
    // Goes through a whole frame as well, since the layout made by stepping the world must agree
    // with a fresh one just as the direct call did.
    hud.world.step(1.f / 60);
    now = hud.result();
    EXPECT_EQ(now, hud.freshResult());
  }
}
