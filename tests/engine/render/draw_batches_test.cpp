// Which draw items share one instanced draw, pass by pass.
#include <gtest/gtest.h>

#include <functional>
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

TEST(DrawBatches, OutlinesGroupByWidthAndTakeAnyColour) {
  std::vector<DrawItem> items{figure(), figure(), figure(), figure()};
  items[0].outlineWidth = 4;
  items[1].outlineWidth = 4;
  items[1].outlineColor = Color(1, 0, 0);
  items[2].outlineWidth = 6;
  EXPECT_EQ(batches(items, DrawPass::outline), "0 1 | 2");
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
