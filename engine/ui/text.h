// Text: a string drawn in a font at an integer font size, aligned in its rectangle, wrapped
// at word boundaries, optionally shrunk or grown to fit ("best fit" between a minimum and a
// maximum size; the size chosen in the last layout is kept for effects that depend on it).
// TextOutline and TextShadow are text effects: each draws the text again below it, grown into
// a rim or moved and tinted; several effects apply in component order, each to all that came
// before it. Glyphs come from the font's distance-field atlas, cut at the edge of each layer.
//
// Texts do not catch the pointer unless raycastTarget is set: labels never eat a drag.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/fields.h"
#include "engine/ui/font.h"
#include "engine/ui/graphic.h"

namespace engine {

class TextEffect;

enum class TextAnchor { upperLeft, upperCenter, upperRight, middleLeft, middleCenter, middleRight,
                        lowerLeft, lowerCenter, lowerRight };
enum class HorizontalWrapMode { wrap, overflow };
enum class VerticalWrapMode { truncate, overflow };

inline constexpr const char* kTextAnchorNames[] = {"upperLeft", "upperCenter", "upperRight",
                                                   "middleLeft", "middleCenter", "middleRight",
                                                   "lowerLeft", "lowerCenter", "lowerRight"};
inline constexpr const char* kHorizontalWrapNames[] = {"wrap", "overflow"};
inline constexpr const char* kVerticalWrapNames[] = {"truncate", "overflow"};
template <>
struct EnumNames<TextAnchor> {
  static constexpr std::span<const char* const> names{kTextAnchorNames};
};
template <>
struct EnumNames<HorizontalWrapMode> {
  static constexpr std::span<const char* const> names{kHorizontalWrapNames};
};
template <>
struct EnumNames<VerticalWrapMode> {
  static constexpr std::span<const char* const> names{kVerticalWrapNames};
};

// Lines of a text laid out at one size, in the text's own units.
struct TextLayout {
  struct Line {
    std::size_t begin = 0, end = 0;  // code point range in `codepoints`
    float width = 0;
  };
  std::vector<std::uint32_t> codepoints;
  std::vector<Line> lines;
  float size = 0;
  float lineHeight = 0;
  float width = 0;  // widest line
  // The last line counts with its font size only, so one line fits a rectangle of its size.
  float height() const { return lines.empty() ? 0.f : lineHeight * float(lines.size() - 1) + size; }
};

class Text : public Graphic {
  KM_COMPONENT(Text)
 public:
  Text() { raycastTarget = false; }

  std::string text;
  std::shared_ptr<Font> font;  // none: the default font
  int fontSize = 14;
  float lineSpacing = 1;
  TextAnchor alignment = TextAnchor::upperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::truncate;
  bool resizeTextForBestFit = false;
  int resizeTextMinSize = 10;
  int resizeTextMaxSize = 40;

  void describe(Fields& f) override;

  // The font size the last layout used: the best fit's choice, or fontSize without best fit.
  int cachedBestFitSize() const { return usedSize_ > 0 ? usedSize_ : fontSize; }
  // Size the text would take at its font size without wrapping (for layouts that fit to it).
  Vec2 preferredSize();
  // Lays the text out in its current rectangle. The UI system does it in every layout (with
  // or without a window), so the best fit's choice is known from the first frame on; an
  // unchanged text keeps its layout.
  const TextLayout& layOut();
  Font& resolvedFont();
  // Where the laid-out lines stand in the text's rectangle (local units): the block's width
  // and height placed by the alignment. Layout checks compare these, not the rectangles.
  UiRect linesRect();

  void buildMesh(const UiDrawContext& ctx) override;

 private:
  void layOutAt(float size, float wrapWidth, TextLayout& out);
  bool fits(float size);
  UiRect linesRectOf(const TextLayout& lay) const;
  // The enabled effects on this object, in component order.
  std::span<TextEffect* const> effects();
  // What the last layout was made from: an unchanged text keeps its layout.
  struct LayoutKey {
    std::string text;
    const Font* font = nullptr;
    int fontSize = 0, minSize = 0, maxSize = 0;
    float lineSpacing = 0;
    HorizontalWrapMode horizontal{};
    VerticalWrapMode vertical{};
    bool bestFit = false;
    Vec2 size{-1};
    bool operator==(const LayoutKey&) const = default;
  };
  TextLayout layout_;
  LayoutKey layoutKey_;
  Font* fallback_ = nullptr;  // the world's font for texts that name none, once looked up
  int usedSize_ = 0;
  std::vector<TextEffect*> effects_;
};

// One drawing of the whole text: moved by `offset`, its glyphs grown by `grow` (both in the
// text's own units), in one colour.
struct TextLayer {
  Vec2 offset{0};
  float grow = 0;
  Color color;
};

class TextEffect : public Component {
 public:
  Color effectColor{0, 0, 0, 0.5f};
  Vec2 effectDistance{1, -1};  // in the text's own units
  bool useGraphicAlpha = true;

  void describe(Fields& f) override;
  // The layer this effect draws below `above` (its colour taking above's alpha when
  // useGraphicAlpha is set).
  virtual TextLayer below(const TextLayer& above) const = 0;

 protected:
  Color colorBelow(const TextLayer& above) const {
    Color c = effectColor;
    if (useGraphicAlpha) c.a *= above.color.a;
    return c;
  }
};

// A copy moved by the effect distance.
class TextShadow : public TextEffect {
  KM_COMPONENT(TextShadow)
 public:
  TextLayer below(const TextLayer& above) const override {
    return {above.offset + effectDistance, above.grow, colorBelow(above)};
  }
};

// A rim around the glyphs, as thick as the larger component of the effect distance: the
// glyphs' distance field cut further out, so corners and curves stay smooth.
class TextOutline : public TextEffect {
  KM_COMPONENT(TextOutline)
 public:
  TextLayer below(const TextLayer& above) const override {
    float thickness = std::max(std::abs(effectDistance.x), std::abs(effectDistance.y));
    return {above.offset, above.grow + thickness, colorBelow(above)};
  }
};

}  // namespace engine
