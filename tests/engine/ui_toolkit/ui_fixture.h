// A world with input and the UI toolkit, a screen of a chosen size and helpers that build
// canvases and rectangles the way scene files do.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/input/pointer_script.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"

namespace uitest {

using namespace engine;

struct UiFixture : ::testing::Test {
  World world;
  Input& input = registerInput(world);
  UiSystem& ui = [this]() -> UiSystem& {
    registerUiToolkit(world);
    return *UiSystem::of(world);
  }();

  void SetUp() override { input.setScreenSize({720, 1280}); }

  SceneObject& canvas(int sortingOrder = 0, float scale = 1) {
    SceneObject& o = world.createObject("Canvas");
    o.addComponent<RectTransform>();
    o.addComponent<Canvas>().sortingOrder = sortingOrder;
    auto& s = o.addComponent<CanvasScaler>();
    s.scaleFactor = scale;
    return o;
  }
  // A rectangle under `parent`; anchors in fractions, offsets in canvas units.
  RectTransform& rect(SceneObject& parent, Vec2 anchorMin, Vec2 anchorMax, Vec2 offsetMin, Vec2 offsetMax,
                      const char* name = "Rect") {
    SceneObject& o = world.createObject(name, &parent);
    auto& rt = o.addComponent<RectTransform>();
    rt.anchorMin = anchorMin;
    rt.anchorMax = anchorMax;
    rt.setOffsetMin(offsetMin);
    rt.setOffsetMax(offsetMax);
    return rt;
  }
  // An image covering the box (x, y, w, h) of a canvas at scale 1, origin bottom-left.
  Image& box(SceneObject& parent, float x, float y, float w, float h, const char* name = "Box") {
    RectTransform& rt = rect(parent, {0, 0}, {0, 0}, {x, y}, {x + w, y + h}, name);
    return rt.object().addComponent<Image>();
  }
  void frame() { world.step(1.f / 60); }
  void tap(Vec2 at) { PointerScript(input).tap(at).play(world); }
};

inline ScreenRect screenRectOf(RectTransform& rt) { return rt.screenRect(); }

// Sum of the areas of the triangles of a batch (pixels squared).
inline float batchArea(const UiBatch& b) {
  float area = 0;
  for (std::size_t i = 0; i + 2 < b.indices.size(); i += 3) {
    Vec2 p0 = b.vertices[b.indices[i]].position, p1 = b.vertices[b.indices[i + 1]].position,
         p2 = b.vertices[b.indices[i + 2]].position;
    area += std::abs((p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y)) * 0.5f;
  }
  return area;
}

}  // namespace uitest
