// Which draw items share one instanced draw, pass by pass.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "engine/render/draw_batches.h"

using namespace engine;

namespace {

DrawItem box(MeshId mesh = 1, float x = 0) {
  DrawItem it;
  it.mesh = mesh;
  it.model = glm::translate(Mat4(1), Vec3(x, 0, 0));
  return it;
}

DrawItem figure() {
  DrawItem it;
  it.capsules = {{Vec3(0), 0.1f, Vec3(0, 1, 0), 0}, {Vec3(0, 1.2f, 0), 0.2f, Vec3(0, 1.2f, 0), 1}};
  return it;
}

// The batches of a pass as item indices, e.g. "0 2 | 1".
std::string batches(const std::vector<DrawItem>& items, DrawPass pass) {
  BatchPlan plan;
  planBatches(items, pass, plan);
  std::string out;
  for (const DrawBatch& b : plan.batches) {
    if (!out.empty()) out += " | ";
    for (std::uint32_t k = 0; k < b.count; ++k) out += (k ? " " : "") + std::to_string(plan.order[b.first + k]);
  }
  return out;
}

TEST(DrawBatches, IdenticalItemsAtDifferentPlacesAndColoursAreOneDraw) {
  std::vector<DrawItem> items;
  for (int i = 0; i < 5; ++i) {
    items.push_back(box(1, float(i)));
    items.back().color = Color(0.1f * float(i), 0.5f, 0.2f);
  }
  for (DrawPass pass : {DrawPass::shadow, DrawPass::depth, DrawPass::opaque})
    EXPECT_EQ(batches(items, pass), "0 1 2 3 4") << int(pass);
  EXPECT_EQ(batches(items, DrawPass::transparent), "");
  EXPECT_EQ(batches(items, DrawPass::outline), "");
}

TEST(DrawBatches, WhatTheOpaquePassReadsKeepsItemsApart) {
  struct Case {
    const char* name;
    std::function<void(DrawItem&)> change;
    const char* opaque;
    const char* shadow;
  };
  const Case cases[] = {
      {"another mesh", [](DrawItem& it) { it.mesh = 2; }, "0 2 | 1", "0 2 | 1"},
      {"another texture", [](DrawItem& it) { it.texture = 7; }, "0 2 | 1", "0 1 2"},
      {"unlit", [](DrawItem& it) { it.shading = Shading::unlit; }, "0 2 | 1", "0 1 2"},
      {"no shadows received", [](DrawItem& it) { it.receiveShadows = false; }, "0 2 | 1", "0 1 2"},
      {"no shadows cast", [](DrawItem& it) { it.castShadows = false; }, "0 1 2", "0 2"},
      {"another deep colour on a toon surface", [](DrawItem& it) { it.secondColor = Color(0, 0, 1); }, "0 1 2",
       "0 1 2"},
      {"a figure", [](DrawItem& it) { it = figure(); }, "0 2 | 1", "0 2 | 1"},
  };
  for (const Case& c : cases) {
    std::vector<DrawItem> items{box(1, 0), box(1, 1), box(1, 2)};
    c.change(items[1]);
    EXPECT_EQ(batches(items, DrawPass::opaque), c.opaque) << c.name;
    EXPECT_EQ(batches(items, DrawPass::shadow), c.shadow) << c.name;
  }
}

TEST(DrawBatches, FiguresShareTheCapsuleMeshesWhateverTheirColour) {
  std::vector<DrawItem> items{figure(), box(), figure(), figure()};
  items[2].color = Color(1, 0, 0);
  EXPECT_EQ(batches(items, DrawPass::opaque), "0 2 3 | 1");
}

TEST(DrawBatches, WaterOfAnotherDeepColourIsAnotherDraw) {
  std::vector<DrawItem> items{box(), box(), box()};
  for (DrawItem& it : items) {
    it.shading = Shading::water;
    it.transparent = true;
  }
  items[1].secondColor = Color(0, 0.2f, 0.5f);
  EXPECT_EQ(batches(items, DrawPass::transparent), "0 | 1 | 2");
  items[1].secondColor = items[0].secondColor;
  EXPECT_EQ(batches(items, DrawPass::transparent), "0 1 2");
}

TEST(DrawBatches, OutlinesOfAnyWidthAndColourShareOneDrawPerMesh) {
  std::vector<DrawItem> items{figure(), figure(), box(1), figure(), box(1)};
  items[0].outlineWidth = 4;
  items[1].outlineWidth = 6;
  items[1].outlineColor = Color(1, 0, 0);
  items[2].outlineWidth = 3;
  items[4].outlineWidth = 8;
  EXPECT_EQ(batches(items, DrawPass::outline), "0 1 | 2 4");
}

TEST(DrawBatches, TransparentItemsKeepFarToNearAndJoinOnlyNeighbours) {
  std::vector<DrawItem> items{box(1), box(1), box(2), box(1)};
  float depths[] = {1, 9, 5, 7};
  for (int i = 0; i < 4; ++i) {
    items[i].transparent = true;
    items[i].sortDepth = depths[i];
  }
  // Far to near: 1 (9), 3 (7), 2 (5), 0 (1); the mesh-2 item between keeps 0 apart from 1 and 3.
  EXPECT_EQ(batches(items, DrawPass::transparent), "1 3 | 2 | 0");
  EXPECT_EQ(batches(items, DrawPass::opaque), "");
}

}  // namespace

namespace {

// The runs of a UI batch as "texture:commands", e.g. "5:0-2 | 6:3".
std::string runs(const UiBatch& batch, TextureId missing = 0) {
  std::vector<UiRun> out;
  planUiRuns(batch, [&](TextureId id) { return id != missing; }, out);
  std::string s;
  for (const UiRun& r : out) {
    if (!s.empty()) s += " | ";
    s += std::to_string(r.texture) + ":" + std::to_string(r.firstCommand);
    if (r.commandCount > 1) s += "-" + std::to_string(r.firstCommand + r.commandCount - 1);
    std::uint32_t indices = 0;
    for (std::uint32_t k = 0; k < r.commandCount; ++k) indices += batch.commands[r.firstCommand + k].indexCount;
    if (indices != r.indexCount) s += "(indices lost)";
  }
  return s;
}

UiBatch commands(std::initializer_list<UiDrawCommand> list) {
  UiBatch b;
  std::uint32_t next = 0;
  for (UiDrawCommand c : list) {
    c.firstIndex = next;
    c.indexCount = 6;
    next += 6;
    b.commands.push_back(c);
  }
  return b;
}

TEST(UiRuns, OnlyTheTextureAndTheClipEndARun) {
  UiDrawCommand plain{}, glyphs{}, outline{}, icon{}, clipped{};
  glyphs.texture = outline.texture = 5;
  glyphs.alphaTexture = outline.alphaTexture = true;
  glyphs.distanceEdge = 0.5f;
  outline.distanceEdge = 0.3f;
  icon.texture = 6;
  clipped.clip = Vec4(10, 10, 100, 50);
  struct Case {
    const char* name;
    UiBatch batch;
    const char* expected;
  };
  const Case cases[] = {
      {"a text's outline and fill layers between panels", commands({plain, outline, glyphs, plain}), "5:0-3"},
      {"a panel before a text takes its texture", commands({plain, plain, glyphs}), "5:0-2"},
      {"another texture", commands({glyphs, icon, glyphs}), "5:0 | 6:1 | 5:2"},
      {"a plain panel between two textures goes with the first", commands({glyphs, plain, icon}), "5:0-1 | 6:2"},
      {"another clip", commands({plain, clipped, plain}), "0:0 | 0:1 | 0:2"},
  };
  for (const Case& c : cases) EXPECT_EQ(runs(c.batch), c.expected) << c.name;
  // A texture the device does not have draws untextured, so it joins plain panels.
  EXPECT_EQ(runs(commands({plain, icon, plain}), 6), "0:0-2");
}

TEST(UiRuns, CommandsWhoseIndicesDoNotFollowOnStayApart) {
  UiBatch b = commands({UiDrawCommand{}, UiDrawCommand{}, UiDrawCommand{}});
  b.commands[2].firstIndex = 30;
  b.commands[1].indexCount = 0;  // an empty command draws nothing and ends nothing
  EXPECT_EQ(runs(b), "0:0 | 0:2");
}

}  // namespace

// What lies wholly outside a camera's view is left out; what reaches into it, however little, is
// kept. A camera at the origin looking along +z (60 degrees, square, near 1, far 100), and an
// orthographic one of the same box, as the shadow map's light sees.
TEST(Frustum, LeavesOutOnlyWhatLiesWhollyOutside) {
  const Mat4 view = glm::lookAtLH(Vec3(0), Vec3(0, 0, 1), Vec3(0, 1, 0));
  const Mat4 perspective = glm::perspectiveLH_NO(glm::radians(60.f), 1.f, 1.f, 100.f) * view;
  const Mat4 ortho = glm::orthoLH_NO(-10.f, 10.f, -10.f, 10.f, 1.f, 100.f) * view;
  // At depth 10 the perspective's edge is at x = 10 tan 30 = 5.77.
  struct Case {
    const char* name;
    Vec3 centre;
    float radius;
    bool outsidePerspective, outsideOrtho;
  };
  const Case cases[] = {
      {"ahead", Vec3(0, 0, 10), 1, false, false},
      {"behind the camera", Vec3(0, 0, -5), 1, true, true},
      {"behind, but big enough to reach in front", Vec3(0, 0, -5), 7, false, false},
      {"right of the edge", Vec3(7, 0, 10), 1, true, false},
      {"straddling the right edge", Vec3(6.2f, 0, 10), 1, false, false},
      {"reaching in from the right", Vec3(7.2f, 0, 10), 1.3f, false, false},
      {"below", Vec3(0, -8, 10), 1, true, false},
      {"beyond the orthographic box", Vec3(0, 12, 50), 1, false, true},
      {"beyond the far plane", Vec3(0, 0, 102), 1, true, true},
      {"touching the far plane", Vec3(0, 0, 100.5f), 1, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Frustum(perspective).outside(c.centre, c.radius), c.outsidePerspective) << c.name;
    EXPECT_EQ(Frustum(ortho).outside(c.centre, c.radius), c.outsideOrtho) << c.name;
  }
}

// A mesh's bounding sphere follows its placement: moved, rotated and scaled by the largest axis.
TEST(Frustum, PlacesAMeshSphereByItsModelMatrix) {
  Mat4 model = glm::translate(Mat4(1), Vec3(3, 0, 0)) * glm::rotate(Mat4(1), glm::radians(90.f), Vec3(0, 1, 0)) *
               glm::scale(Mat4(1), Vec3(1, 4, 2));
  Vec3 centre;
  float radius = 0;
  Frustum::place(model, Vec3(1, 0, 0), 0.5f, centre, radius);
  EXPECT_NEAR(centre.x, 3, 1e-5f);
  EXPECT_NEAR(centre.z, -1, 1e-5f);  // local +x turned to -z
  EXPECT_NEAR(radius, 2, 1e-5f);
}

// A radius on the screen shrinks with depth through a perspective and not through an
// orthographic projection; a sphere around the eye spans more than any screen.
TEST(ScreenSize, PixelsOfARadiusFollowTheProjection) {
  const Mat4 view = glm::lookAtLH(Vec3(0, 0, -5), Vec3(0, 0, 1), Vec3(0, 1, 0));
  const Mat4 perspective = glm::perspectiveLH_NO(glm::radians(90.f), 0.5f, 0.1f, 100.f);  // 1 unit at depth 1: half the height
  const Mat4 ortho = glm::orthoLH_NO(-5.f, 5.f, -10.f, 10.f, 0.1f, 100.f);                 // 20 units high
  ScreenSize p(perspective, perspective * view, 800), o(ortho, ortho * view, 800);
  EXPECT_NEAR(p.pixels(Vec3(0, 0, 5), 1), 40, 1e-3f);    // depth 10
  EXPECT_NEAR(p.pixels(Vec3(3, 2, 15), 1), 20, 1e-3f);   // depth 20, off the axis
  EXPECT_GT(p.pixels(Vec3(0, 0, -4.5f), 1), 1e6f);       // reaches behind the eye
  EXPECT_NEAR(o.pixels(Vec3(0, 0, 5), 1), 40, 1e-3f);
  EXPECT_NEAR(o.pixels(Vec3(0, 0, 50), 1), 40, 1e-3f);
}

// The coarsest tessellation whose facets stray at most half a pixel from the outline, never
// finer than allowed: 6 slices stray 13.4% of the radius, 8 slices 7.6%, 12 slices 3.4%.
TEST(CapsuleLevel, CoarsestThatKeepsTheOutlineWithinHalfAPixel) {
  const std::vector<int> slices = {6, 8, 12};
  struct Case {
    float pixels;
    int finest, expected;
  };
  const Case cases[] = {
      {1, 2, 0}, {3.7f, 2, 0}, {3.8f, 2, 1}, {6.5f, 2, 1}, {6.7f, 2, 2}, {500, 2, 2},
      {500, 1, 1}, {std::numeric_limits<float>::infinity(), 2, 2}, {2, 0, 0}, {500, 7, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(capsuleLevel(c.pixels, slices, c.finest), c.expected) << c.pixels << " px, finest " << c.finest;
}
