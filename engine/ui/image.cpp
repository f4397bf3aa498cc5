// Image drawing: simple, sliced (nine parts) and filled (horizontal, vertical, radial).
#include "engine/ui/image.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/ui/ui_mesh.h"

namespace engine {

void Graphic::describe(Fields& f) {
  f("color", color);
  f("raycastTarget", raycastTarget);
}

void Image::describe(Fields& f) {
  Graphic::describe(f);
  f("sprite", sprite);
  f("imageType", type);  // "type" names the component in files
  f("fillMethod", fillMethod);
  f("fillOrigin", fillOrigin);
  f("fillClockwise", fillClockwise);
  f("fillAmount", fillAmount_);
}

namespace {

// UV of a point of the rectangle: (0, 0) is the image's top-left texel (rows from the top).
Vec2 uvAt(const UiRect& r, Vec2 p) {
  Vec2 t = (p - r.min) / glm::max(r.size, Vec2(1e-6f));
  return {t.x, 1.f - t.y};
}

void addRect(const UiDrawContext& ctx, const Affine2& m, Vec2 lo, Vec2 hi, Vec2 uvLo, Vec2 uvHi, const Color& c,
             TextureId tex) {
  if (hi.x - lo.x <= 0 || hi.y - lo.y <= 0) return;
  Vec2 corners[4] = {m.apply(lo), m.apply({lo.x, hi.y}), m.apply(hi), m.apply({hi.x, lo.y})};
  // uvLo is the uv of the rectangle's lower-left corner, uvHi of its upper-right one.
  Vec2 uvs[4] = {uvLo, {uvLo.x, uvHi.y}, uvHi, {uvHi.x, uvLo.y}};
  uimesh::quad(*ctx.batch, corners, uvs, c, tex);
}

}  // namespace

void Image::buildMesh(const UiDrawContext& ctx) {
  TextureId tex = texture;
  if (sprite && sprite->pixels() && ctx.textures) tex = ctx.textures->get(sprite->pixels());
  else if (sprite) tex = 0;
  Color c = drawColor();
  if (type == ImageType::filled) {
    buildFilled(ctx, tex, c);
    return;
  }
  if (type == ImageType::sliced && sprite && sprite->border != Vec4(0)) {
    buildSliced(ctx, tex, c);
    return;
  }
  addRect(ctx, localToScreen(), rect().min, rect().max(), {0, 1}, {1, 0}, c, tex);
}

void Image::buildSliced(const UiDrawContext& ctx, TextureId tex, const Color& c) {
  const UiRect& r = rect();
  Vec4 b = sprite->borderUnits();  // left, bottom, right, top
  // Borders wider than the rectangle shrink in proportion, as corners must not overlap.
  float sx = b.x + b.z > r.size.x && b.x + b.z > 0 ? r.size.x / (b.x + b.z) : 1.f;
  float sy = b.y + b.w > r.size.y && b.y + b.w > 0 ? r.size.y / (b.y + b.w) : 1.f;
  float xs[4] = {r.min.x, r.min.x + b.x * sx, r.max().x - b.z * sx, r.max().x};
  float ys[4] = {r.min.y, r.min.y + b.y * sy, r.max().y - b.w * sy, r.max().y};
  float w = float(std::max(1, sprite->width())), h = float(std::max(1, sprite->height()));
  Vec4 bp = sprite->border;
  float us[4] = {0, bp.x / w, 1 - bp.z / w, 1};
  float vs[4] = {1, 1 - bp.y / h, bp.w / h, 0};  // v from the top row
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      addRect(ctx, localToScreen(), {xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, {us[i], vs[j]}, {us[i + 1], vs[j + 1]}, c,
              tex);
}

void Image::buildFilled(const UiDrawContext& ctx, TextureId tex, const Color& c) {
  float amount = fillAmount();
  if (amount <= 0) return;
  const UiRect& r = rect();
  const Affine2& m = localToScreen();
  if (fillMethod == FillMethod::horizontal || fillMethod == FillMethod::vertical) {
    Vec2 lo = r.min, hi = r.max();
    if (fillMethod == FillMethod::horizontal) {
      if (fillOrigin == FillOrigin::right) lo.x = hi.x - r.size.x * amount;
      else hi.x = lo.x + r.size.x * amount;
    } else {
      if (fillOrigin == FillOrigin::top) lo.y = hi.y - r.size.y * amount;
      else hi.y = lo.y + r.size.y * amount;
    }
    addRect(ctx, m, lo, hi, uvAt(r, lo), uvAt(r, hi), c, tex);
    return;
  }
  // Radial: a pie from the centre, starting at the origin side's middle and sweeping
  // clockwise (or not) over amount * 360 degrees. Points on the rectangle's edge are found
  // in a unit square and stretched to the rectangle.
  float start = 270.f;  // bottom
  switch (fillOrigin) {
    case FillOrigin::bottom: start = 270.f; break;
    case FillOrigin::right: start = 0.f; break;
    case FillOrigin::top: start = 90.f; break;
    case FillOrigin::left: start = 180.f; break;
  }
  float dir = fillClockwise ? -1.f : 1.f;
  float sweep = 360.f * amount;
  auto edgePoint = [&](float degrees) {
    float a = glm::radians(degrees);
    Vec2 d{std::cos(a), std::sin(a)};
    float k = std::max(std::fabs(d.x), std::fabs(d.y));
    Vec2 unit = d / k;  // on the square [-1, 1]^2
    return r.center() + unit * (r.size * 0.5f);
  };
  std::vector<float> angles{start};
  // Corners of the square lie at 45 + 90k degrees; each one crossed is a vertex of the pie.
  for (int k = 0; k < 4; ++k) {
    float corner = 45.f + 90.f * float(k);
    float rel = fillClockwise ? std::fmod(start - corner + 720.f, 360.f) : std::fmod(corner - start + 720.f, 360.f);
    if (rel > 0 && rel < sweep) angles.push_back(start + dir * rel);
  }
  std::sort(angles.begin() + 1, angles.end(), [&](float x, float y) { return (x - start) * dir < (y - start) * dir; });
  angles.push_back(start + dir * sweep);
  std::vector<UiVertex> ring;
  ring.reserve(angles.size() + 1);
  Vec2 centre = r.center();
  ring.push_back({m.apply(centre), uvAt(r, centre), c});
  for (float a : angles) {
    Vec2 p = edgePoint(a);
    ring.push_back({m.apply(p), uvAt(r, p), c});
  }
  // The pie may be wider than half a turn: not convex, so emit it as triangles around the centre.
  for (std::size_t i = 1; i + 1 < ring.size(); ++i) {
    UiVertex tri[3] = {ring[0], ring[i], ring[i + 1]};
    uimesh::fan(*ctx.batch, tri, 3, tex);
  }
}

}  // namespace engine
