// Building game-screen UIs for the benchmarks: a scaled canvas, panels (images on rectangles)
// and labels (texts with outline and shadow, as the game's text styles give them).
#pragma once

#include <memory>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

namespace benchui {

// Creates UI objects in a world it only refers to, so the world must outlive it. canvas() gives
// the root, whose object is the parent for panel() and label(); a panel can in turn be a parent.
// The two counts grow with each call and leave the canvas out.
struct UiBuilder {
  engine::World& world;
  int elements = 0;
  int texts = 0;

  // A screen-space canvas fitted to the 720 x 1280 reference.
  engine::SceneObject& canvas() {
    engine::SceneObject& c = world.createObject("Canvas");
    c.addComponent<engine::RectTransform>();
    c.addComponent<engine::Canvas>();
    auto& scaler = c.addComponent<engine::CanvasScaler>();
    scaler.uiScaleMode = engine::ScaleMode::scaleWithScreenSize;
    scaler.referenceResolution = {720, 1280};
    return c;
  }

  // Offsets are measured from the anchors. With equal anchors they give the size, as -18 to 18
  // makes 36 units; with spread anchors they are insets, as 4 and -4 leave a margin of 4.
  engine::SceneObject& panel(engine::SceneObject& parent, engine::Vec2 aMin, engine::Vec2 aMax, engine::Vec2 oMin,
                             engine::Vec2 oMax, std::shared_ptr<engine::Sprite> sprite,
                             engine::Color color = engine::Color::white()) {
    engine::SceneObject& o = world.createObject("Element", &parent);
    auto& rt = o.addComponent<engine::RectTransform>();
    rt.anchorMin = aMin;
    rt.anchorMax = aMax;
    rt.setOffsetMin(oMin);
    rt.setOffsetMax(oMax);
    auto& img = o.addComponent<engine::Image>();
    img.sprite = std::move(sprite);
    img.color = color;
    // Tests img.sprite because the parameter has been moved from and is empty by now. A null
    // sprite or one without a border keeps the image's default type.
    if (img.sprite && img.sprite->border != engine::Vec4(0)) img.type = engine::ImageType::sliced;
    ++elements;
    return o;
  }

  engine::Text& label(engine::SceneObject& parent, engine::Vec2 aMin, engine::Vec2 aMax, const std::string& s,
                      int size) {
    engine::SceneObject& o = world.createObject("Text", &parent);
    auto& rt = o.addComponent<engine::RectTransform>();
    rt.anchorMin = aMin;
    rt.anchorMax = aMax;
    // No size beyond the anchors: the text's rectangle is exactly the part of the parent they
    // span.
    rt.sizeDelta = {0, 0};
    auto& t = o.addComponent<engine::Text>();
    t.text = s;
    t.fontSize = size;
    t.alignment = engine::TextAnchor::middleCenter;
    o.addComponent<engine::TextOutline>().effectDistance = {2, 2};
    o.addComponent<engine::TextShadow>().effectDistance = {0, -5};
    ++elements;
    ++texts;
    return t;
  }
};

}  // namespace benchui
