// RectTransform: anchored rectangles and the 2D maps that place them on the screen.
#include "engine/ui/rect_transform.h"

#include <algorithm>
#include <cmath>

#include "engine/core/fields.h"
#include "engine/core/scene_object.h"

namespace engine {

// Turns anchors, offsets and a pivot into a rectangle measured from the pivot, plus an affine map
// from those units to screen pixels. layOut takes the parent's rectangle and map and stores both
// results, which the corner, bounding-box and hit-test queries then read, so it must run before
// them. Products apply the right-hand map first, which fixes the order in which the maps are
// chained.
Affine2 Affine2::operator*(const Affine2& o) const {
  return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d,
          a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
}

// Needs `out` to be a different object from this map, since the fields are overwritten while the
// originals are still being read.
bool Affine2::inverse(Affine2& out) const {
  float det = a * d - b * c;
  if (std::fabs(det) < 1e-12f) {
    out = Affine2{};
    return false;
  }
  float inv = 1.f / det;
  out.a = d * inv;
  out.b = -b * inv;
  out.c = -c * inv;
  out.d = a * inv;
  out.tx = -(out.a * tx + out.c * ty);
  out.ty = -(out.b * tx + out.d * ty);
  return true;
}

Affine2 Affine2::rotation(float degrees) {
  float r = glm::radians(degrees);
  float cs = std::cos(r), sn = std::sin(r);
  return {cs, sn, -sn, cs, 0, 0};
}

void RectTransform::describe(Fields& f) {
  f("anchorMin", anchorMin);
  f("anchorMax", anchorMax);
  f("anchoredPosition", anchoredPosition);
  f("sizeDelta", sizeDelta);
  f("pivot", pivot);
}

// Splits the change between size and position so the opposite edge stays put. With pivot 0.5, size
// 100 and position 0, moving the edge from -50 to -30 gives size 80 and position 10, so the upper
// edge remains at 50.
void RectTransform::setOffsetMin(Vec2 v) {
  Vec2 change = v - offsetMin();
  sizeDelta -= change;
  anchoredPosition += change * (Vec2(1) - pivot);
}

void RectTransform::setOffsetMax(Vec2 v) {
  Vec2 change = v - offsetMax();
  sizeDelta += change;
  anchoredPosition += change * pivot;
}

void RectTransform::stretch(Vec2 marginMin, Vec2 marginMax) {
  anchorMin = Vec2(0);
  anchorMax = Vec2(1);
  setOffsetMin(marginMin);
  // Negated because offsets grow towards the upper right, while a margin points inwards.
  setOffsetMax(-marginMax);
}

void RectTransform::layOut(const UiRect& parent, const Affine2& parentToScreen) {
  // Snapshot that sameAsLaidOut compares with later.
  laidOutFrom_ = inputs();
  Vec2 a0 = parent.min + parent.size * anchorMin;
  Vec2 a1 = parent.min + parent.size * anchorMax;
  Vec2 size = (a1 - a0) + sizeDelta;
  Vec2 pivotPos = a0 + (a1 - a0) * pivot + anchoredPosition;
  rect_.min = -size * pivot;
  rect_.size = size;

  const Transform& t = object().transform();
  Vec3 s = t.localScale();
  Affine2 local = Affine2::translation(pivotPos);
  const Quat& q = t.localRotation();
  if (q.x != 0.f || q.y != 0.f || q.z != 0.f) local = local * Affine2::rotation(t.localEulerAngles().z);
  if (s.x != 1.f || s.y != 1.f) local = local * Affine2::scaling(Vec2(s.x, s.y));
  // A point is scaled, then rotated, then moved to the pivot, and only then mapped by the parent.
  toScreen_ = parentToScreen * local;
}

void mapCorners(const UiRect& r, const Affine2& m, Vec2 out[4]) {
  Vec2 lo = r.min, hi = r.max();
  out[0] = m.apply(lo);
  out[1] = m.apply({lo.x, hi.y});
  out[2] = m.apply(hi);
  out[3] = m.apply({hi.x, lo.y});
}

bool quadContains(const UiRect& r, const Affine2& m, Vec2 pixel) {
  Affine2 inv;
  if (!m.inverse(inv)) return false;
  return r.contains(inv.apply(pixel));
}

ScreenRect RectTransform::screenRect() const {
  Vec2 c[4];
  screenCorners(c);
  Vec2 lo = c[0], hi = c[0];
  for (int i = 1; i < 4; ++i) {
    lo = glm::min(lo, c[i]);
    hi = glm::max(hi, c[i]);
  }
  return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

void RectTransform::screenCorners(Vec2 out[4]) const { mapCorners(rect_, toScreen_, out); }

bool RectTransform::containsScreenPoint(Vec2 pixel) const { return quadContains(rect_, toScreen_, pixel); }

}  // namespace engine
