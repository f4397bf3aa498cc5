// Rectangles of the UI: RectTransform places an element inside its parent's rectangle by
// anchors (fractions of the parent), offsets from those anchors and a pivot, like a layout
// rectangle in any common UI toolkit. The UI system lays every canvas out once per frame
// (keeping the last layout while nothing it reads has changed) and stores the result here:
// the rectangle in the element's own units and the mapping from those units to screen pixels
// (origin bottom-left, y up).
//
// The object's Transform contributes its local scale (x, y) and its rotation about z, both
// about the pivot; its local position is not used (anchoredPosition places the element).
#pragma once

#include <cstring>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/input/input.h"

namespace engine {

// A 2D affine map: p -> (a*x + c*y + tx, b*x + d*y + ty).
struct Affine2 {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Vec2 applyVector(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
  Affine2 operator*(const Affine2& o) const;  // this after o
  // False (and the identity) when the map is degenerate (a zero scale).
  bool inverse(Affine2& out) const;
  static Affine2 translation(Vec2 t) { return {1, 0, 0, 1, t.x, t.y}; }
  static Affine2 scaling(Vec2 s) { return {s.x, 0, 0, s.y, 0, 0}; }
  static Affine2 rotation(float degrees);
};

// An axis-aligned rectangle: min corner and size.
struct UiRect {
  Vec2 min{0}, size{0};
  Vec2 max() const { return min + size; }
  Vec2 center() const { return min + size * 0.5f; }
  bool contains(Vec2 p) const {
    return p.x >= min.x && p.y >= min.y && p.x <= min.x + size.x && p.y <= min.y + size.y;
  }
};

class RectTransform : public Component {
  KM_COMPONENT(RectTransform)
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 anchoredPosition{0, 0};  // pivot relative to the anchors' reference point
  Vec2 sizeDelta{100, 100};     // size minus the anchors' span
  Vec2 pivot{0.5f, 0.5f};

  void describe(Fields& f) override;

  // Edges relative to the anchors (lower-left and upper-right); setting them keeps the other.
  Vec2 offsetMin() const { return anchoredPosition - sizeDelta * pivot; }
  Vec2 offsetMax() const { return anchoredPosition + sizeDelta * (Vec2(1) - pivot); }
  void setOffsetMin(Vec2 v);
  void setOffsetMax(Vec2 v);
  // Sets anchors and offsets so that the element fills its parent with the given margins.
  void stretch(Vec2 marginMin = Vec2(0), Vec2 marginMax = Vec2(0));

  // ---- layout results (valid after the UI system's layout of this frame)
  // The rectangle in the element's own units, relative to its pivot.
  const UiRect& rect() const { return rect_; }
  Vec2 size() const { return rect_.size; }
  // Maps own units to screen pixels.
  const Affine2& localToScreen() const { return toScreen_; }
  // Bounding box of the rectangle on the screen, in pixels from the bottom-left corner.
  ScreenRect screenRect() const;
  // The four corners in pixels: lower-left, upper-left, upper-right, lower-right.
  void screenCorners(Vec2 out[4]) const;
  bool containsScreenPoint(Vec2 pixel) const;

  // Lays this element out inside a parent rectangle (parent's own units) whose units map to
  // pixels by `parentToScreen`. Called by the UI system.
  void layOut(const UiRect& parentRect, const Affine2& parentToScreen);
  void setLayout(const UiRect& rect, const Affine2& toScreen) {
    rect_ = rect;
    toScreen_ = toScreen;
  }
  // Whether this element's own part of what the last layOut read is unchanged: its fields
  // and its Transform's local rotation and scale, bit for bit. (The parent's rectangle is the
  // parent's part.) The UI system keeps a layout whose parts are all unchanged.
  bool sameAsLaidOut() const {
    const Transform& t = object().transform();
    const Inputs& was = laidOutFrom_;
    return sameBytes(t.localRotation(), was.localRotation, sizeof(Quat)) &&
           sameBytes(anchorMin, was.anchorMin, sizeof(Vec2)) && sameBytes(anchorMax, was.anchorMax, sizeof(Vec2)) &&
           sameBytes(anchoredPosition, was.anchoredPosition, sizeof(Vec2)) &&
           sameBytes(sizeDelta, was.sizeDelta, sizeof(Vec2)) && sameBytes(pivot, was.pivot, sizeof(Vec2)) &&
           sameBytes(t.localScale(), was.localScale, sizeof(Vec2));  // x and y
  }

 private:
  struct Inputs {
    Quat localRotation;
    Vec2 anchorMin, anchorMax, anchoredPosition, sizeDelta, pivot;
    Vec2 localScale;
  };
  // Compared as bytes: the same bits lay out the same.
  static bool sameBytes(const auto& a, const auto& b, std::size_t n) { return std::memcmp(&a, &b, n) == 0; }
  Inputs inputs() const {
    const Transform& t = object().transform();
    const Vec3& s = t.localScale();
    return {t.localRotation(), anchorMin, anchorMax, anchoredPosition, sizeDelta, pivot, Vec2(s.x, s.y)};
  }

  UiRect rect_;
  Affine2 toScreen_;
  Inputs laidOutFrom_{};
};

// Corners of a rectangle mapped by `m`: lower-left, upper-left, upper-right, lower-right.
void mapCorners(const UiRect& r, const Affine2& m, Vec2 out[4]);
bool quadContains(const UiRect& r, const Affine2& m, Vec2 pixel);

}  // namespace engine
