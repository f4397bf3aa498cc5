// Text layout (wrapping, alignment, best fit) and distance-field glyph quads in layers (the text,
// its outlines and shadows).
#include "engine/ui/text.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/core/resources.h"
#include "engine/ui/ui_kinds.h"
#include "engine/ui/ui_mesh.h"

namespace engine {

void Text::describe(Fields& f) {
  Graphic::describe(f);
  f("text", text);
  f("font", font);
  f("fontSize", fontSize);
  f("lineSpacing", lineSpacing);
  f("alignment", alignment);
  f("horizontalOverflow", horizontalOverflow);
  f("verticalOverflow", verticalOverflow);
  f("resizeTextForBestFit", resizeTextForBestFit);
  f("resizeTextMinSize", resizeTextMinSize);
  f("resizeTextMaxSize", resizeTextMaxSize);
}

void TextEffect::describe(Fields& f) {
  f("effectColor", effectColor);
  f("effectDistance", effectDistance);
  f("useGraphicAlpha", useGraphicAlpha);
}

namespace {

// The font of texts that name none (or an unusable one), loaded once per world.
struct FallbackFont {
  std::shared_ptr<Font> font;
};

}  // namespace

Font& Text::resolvedFont() {
  if (font && font->valid()) return *font;
  // The world keeps its fallback until after its objects are gone: the pointer stays good.
  if (!fallback_) {
    auto& fallback = world().state<FallbackFont>().font;
    if (!fallback) fallback = Font::defaultFont(&world().resources());
    fallback_ = fallback.get();
  }
  return *fallback_;
}

void Text::layOutAt(float size, float wrapWidth, TextLayout& out) {
  Font& f = resolvedFont();
  out.lines.clear();
  out.size = size;
  out.lineHeight = f.lineHeight(size) * lineSpacing;
  out.width = 0;
  const auto& cps = out.codepoints;
  const std::size_t none = std::size_t(-1);
  std::size_t begin = 0, lastSpace = none;
  float width = 0, widthAtSpace = 0;
  auto push = [&](std::size_t b, std::size_t e, float w) {
    out.lines.push_back({b, e, w});
    out.width = std::max(out.width, w);
  };
  for (std::size_t i = 0; i < cps.size(); ++i) {
    std::uint32_t cp = cps[i];
    if (cp == '\n') {
      push(begin, i, width);
      begin = i + 1;
      width = 0;
      lastSpace = none;
      continue;
    }
    float adv = f.advance(cp, size);
    if (wrapWidth > 0 && cp != ' ' && i > begin && width + adv > wrapWidth) {
      if (lastSpace != none && lastSpace >= begin) {
        push(begin, lastSpace, widthAtSpace);
        begin = lastSpace + 1;
        width = 0;
        for (std::size_t k = begin; k < i; ++k) width += f.advance(cps[k], size);
      } else {
        // One word longer than the line: break it where it overflows.
        push(begin, i, width);
        begin = i;
        width = 0;
      }
      lastSpace = none;
    }
    if (cp == ' ') {
      lastSpace = i;
      widthAtSpace = width;
    }
    width += adv;
  }
  push(begin, cps.size(), width);
}

bool Text::fits(float size) {
  const UiRect& r = rect();
  TextLayout probe;
  probe.codepoints = layout_.codepoints;
  layOutAt(size, horizontalOverflow == HorizontalWrapMode::wrap ? r.size.x : 0.f, probe);
  const float eps = 1e-3f;
  return probe.height() <= r.size.y + eps && probe.width <= r.size.x + eps;
}

const TextLayout& Text::layOut() {
  const Font* resolved = &resolvedFont();
  // Compared in place: copying the key every frame would copy the string.
  const LayoutKey& k = layoutKey_;
  if (k.text == text && k.font == resolved && k.fontSize == fontSize && k.minSize == resizeTextMinSize &&
      k.maxSize == resizeTextMaxSize && k.lineSpacing == lineSpacing && k.horizontal == horizontalOverflow &&
      k.vertical == verticalOverflow && k.bestFit == resizeTextForBestFit && k.size == rect().size)
    return layout_;
  layoutKey_ = LayoutKey{text, resolved, fontSize, resizeTextMinSize, resizeTextMaxSize, lineSpacing,
                         horizontalOverflow, verticalOverflow, resizeTextForBestFit, rect().size};
  layout_.codepoints.clear();
  for (std::size_t i = 0; i < text.size();) layout_.codepoints.push_back(nextCodepoint(text, i));
  int size = fontSize;
  if (resizeTextForBestFit) {
    int lo = std::max(1, std::min(resizeTextMinSize, resizeTextMaxSize));
    int hi = std::max(lo, resizeTextMaxSize);
    int best = lo;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      if (fits(float(mid))) {
        best = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    size = best;
  }
  size = std::max(size, 1);
  usedSize_ = size;
  const UiRect& r = rect();
  layOutAt(float(size), horizontalOverflow == HorizontalWrapMode::wrap ? r.size.x : 0.f, layout_);
  if (verticalOverflow == VerticalWrapMode::truncate) {
    // Keep the lines that fit the height; a first line is always kept.
    std::size_t keep = layout_.lines.size();
    while (keep > 1 && layout_.lineHeight * float(keep - 1) + layout_.size > r.size.y + 1e-3f) --keep;
    layout_.lines.resize(keep);
  }
  return layout_;
}

Vec2 Text::preferredSize() {
  TextLayout probe;
  for (std::size_t i = 0; i < text.size();) probe.codepoints.push_back(nextCodepoint(text, i));
  layOutAt(float(std::max(1, fontSize)), 0.f, probe);
  return {probe.width, probe.height()};
}

UiRect Text::linesRect() { return linesRectOf(layOut()); }

UiRect Text::linesRectOf(const TextLayout& lay) const {
  const UiRect& r = rect();
  int row = int(alignment) / 3, col = int(alignment) % 3;
  float h = lay.height(), w = lay.width;
  float top = row == 0 ? r.max().y : row == 1 ? r.center().y + h * 0.5f : r.min.y + h;
  float left = col == 0 ? r.min.x : col == 1 ? r.center().x - w * 0.5f : r.max().x - w;
  return {{left, top - h}, {w, h}};
}

std::span<TextEffect* const> Text::effects() {
  effects_.clear();
  for (const auto& c : object().components()) {
    if (!(uiKinds(*c) & uikind::kTextEffect) || !c->enabled()) continue;
    if (!c->isActiveAndEnabled()) {
      // Possibly being destroyed: the general search knows.
      effects_.clear();
      for (TextEffect* e : object().getComponents<TextEffect>())
        if (e->enabled()) effects_.push_back(e);
      break;
    }
    effects_.push_back(static_cast<TextEffect*>(c.get()));
  }
  return effects_;
}

void Text::buildMesh(const UiDrawContext& ctx) {
  if (text.empty()) return;
  const TextLayout& lay = layOut();
  Font& f = resolvedFont();
  if (!f.valid()) return;
  const UiRect& r = rect();
  float size = lay.size;
  // Field texels to text units: the field was made for a font size of kFieldSize texels.
  float unitsPerTexel = size / float(Font::kFieldSize);

  // The block's placement, then each line's horizontal placement.
  int col = int(alignment) % 3;
  float baseline = linesRectOf(lay).max().y - f.ascent(size);

  struct GlyphQuad {
    Vec2 lo, hi;
    Font::Glyph glyph;
  };
  static thread_local std::vector<GlyphQuad> quads;
  quads.clear();
  for (const TextLayout::Line& line : lay.lines) {
    float x = col == 0 ? r.min.x : col == 1 ? r.center().x - line.width * 0.5f : r.max().x - line.width;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      std::uint32_t cp = lay.codepoints[i];
      const Font::Glyph& g = f.glyph(cp);
      if (g.size.x > 0) {
        Vec2 lo{x + g.offset.x * unitsPerTexel, baseline + g.offset.y * unitsPerTexel};
        quads.push_back({lo, lo + g.size * unitsPerTexel, g});
      }
      x += f.advance(cp, size);
    }
    baseline -= lay.lineHeight;
  }
  if (quads.empty()) return;

  // Layers drawn below the text, built effect by effect in component order.
  // Kept between calls, like the quads: drawing a text allocates nothing once warmed up.
  static thread_local std::vector<TextLayer> layers, next;
  layers.assign(1, TextLayer{Vec2(0), 0.f, drawColor()});
  for (TextEffect* e : effects()) {
    next.clear();
    for (const TextLayer& l : layers) next.push_back(e->below(l));
    next.insert(next.end(), layers.begin(), layers.end());
    layers.swap(next);
  }

  // The atlas is final now (making fields may have grown it): fetch the texture, then map uvs.
  const auto& atlas = f.atlas();
  TextureId tex = ctx.textures ? ctx.textures->get(atlas) : 0;
  float aw = float(atlas->width), ah = float(atlas->height);
  const Affine2& m = localToScreen();
  for (const TextLayer& l : layers) {
    if (l.color.a <= 0) continue;
    float growTexels = std::min(l.grow / unitsPerTexel, float(Font::kFieldPadding) - 1.f);
    float edge = Font::fieldEdge(growTexels);
    // The quad keeps of the field's padding what this layer's rim and its soft edge need.
    float inset = std::max(0.f, float(Font::kFieldPadding) - growTexels - 1.5f);
    for (const GlyphQuad& q : quads) {
      Vec2 lo = q.lo + l.offset + Vec2(inset * unitsPerTexel), hi = q.hi + l.offset - Vec2(inset * unitsPerTexel);
      Vec2 corners[4] = {m.apply(lo), m.apply({lo.x, hi.y}), m.apply(hi), m.apply({hi.x, lo.y})};
      float u0 = (float(q.glyph.x) + inset) / aw, u1 = (float(q.glyph.x) + q.glyph.size.x - inset) / aw;
      float v0 = (float(q.glyph.y) + inset) / ah, v1 = (float(q.glyph.y) + q.glyph.size.y - inset) / ah;
      Vec2 uvs[4] = {{u0, v1}, {u0, v0}, {u1, v0}, {u1, v1}};
      uimesh::quad(*ctx.batch, corners, uvs, l.color, tex, true, edge);
    }
  }
}

}  // namespace engine
