// Graphic: the base of everything the UI draws (images, texts). A graphic has a colour, an
// enabled flag (the component's) and a flag for catching pointer input. The UI system lays
// it out, multiplies its alpha by the groups above it and asks it for triangles.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/render_device.h"
#include "engine/ui/rect_transform.h"

namespace engine {

class UiTextureCache;

// What a graphic needs to turn itself into triangles.
struct UiDrawContext {
  UiBatch* batch = nullptr;
  UiTextureCache* textures = nullptr;
  float canvasScale = 1;  // screen pixels per canvas unit (the canvas scaler's factor)
};

class Graphic : public Component {
 public:
  Color color = Color::white();
  bool raycastTarget = true;  // catches pointer input (and so blocks what lies below it)
  // Multiplies the colour when drawn, without changing it (a button's pressed tint).
  Color tint = Color::white();

  void describe(Fields& f) override;

  // Layout results of this frame: the rectangle in own units and its map to pixels.
  const UiRect& rect() const { return rect_; }
  const Affine2& localToScreen() const { return toScreen_; }
  // Alpha of the groups above this graphic, multiplied down the hierarchy.
  float groupAlpha() const { return groupAlpha_; }
  // As quadContains(rect(), localToScreen(), pixel), with the inverse map made once per layout.
  bool containsScreenPoint(Vec2 pixel) const { return invertible_ && rect_.contains(fromScreen_.apply(pixel)); }

  // Appends this graphic's triangles (in pixels) to the batch.
  virtual void buildMesh(const UiDrawContext& ctx) = 0;

  // Set by the UI system while it lays the canvas out.
  void setLayout(const UiRect& rect, const Affine2& toScreen, float groupAlpha, bool blocksInput,
                 float canvasScale) {
    setPlacement(rect, toScreen);
    groupAlpha_ = groupAlpha;
    blocksInput_ = blocksInput;
    canvasScale_ = canvasScale;
  }
  // Its rectangle alone moved (the UI system lays out again a rectangle that changed).
  void setPlacement(const UiRect& rect, const Affine2& toScreen) {
    rect_ = rect;
    toScreen_ = toScreen;
    invertible_ = toScreen.inverse(fromScreen_);
  }
  // Whether this graphic takes part in pointer hit tests this frame.
  bool catchesPointer() const { return raycastTarget && blocksInput_; }

 protected:
  Color drawColor() const {
    return {color.r * tint.r, color.g * tint.g, color.b * tint.b, color.a * tint.a * groupAlpha_};
  }
  float canvasScale() const { return canvasScale_; }

 private:
  UiRect rect_;
  Affine2 toScreen_;
  Affine2 fromScreen_;
  bool invertible_ = true;
  float groupAlpha_ = 1;
  bool blocksInput_ = true;
  float canvasScale_ = 1;
};

}  // namespace engine
