// Fonts: a TrueType file read through stb_truetype, with metrics for layout at any size and
// a distance-field glyph atlas (one texture per font). Each glyph is rendered once, on first
// use, as a signed distance field at one reference size; texts of every size sample it, and
// an outline is the same field cut at a lower level, so edges stay smooth at any scale.
//
// Asset file:  { "type": "Font", "file": "Fonts/Comfortaa-Bold.ttf" }
// The file is looked up in the resource store (relative to its root) or taken as an absolute
// path. The default font is Comfortaa Bold (fonts-comfortaa, or assets/Fonts/), falling back
// to DejaVu Sans Bold with a log line that says so.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/resources.h"
#include "engine/ui/sprite.h"

namespace engine {

class Font : public Asset {
  KM_ASSET(Font)
 public:
  Font();
  ~Font() override;

  std::string file;

  void describe(Fields& f) override;
  void loaded() override;

  // Reads a TrueType file; false (logged with the path) when it cannot be used.
  bool loadFile(const std::string& path);
  bool valid() const { return !data_.empty(); }
  const std::string& path() const { return path_; }

  // Metrics in the units of the text (a font size s spans ascent - descent = s).
  float ascent(float size) const { return ascentUnits_ * size; }
  float descent(float size) const { return descentUnits_ * size; }  // negative
  float lineHeight(float size) const { return lineUnits_ * size; }
  float advance(std::uint32_t codepoint, float size);

  // Distance fields are made for a font size of kFieldSize texels, with kFieldPadding texels
  // of margin around each glyph. The alpha channel holds kFieldEdge (of 255) on the outline of
  // the glyph, rising by kFieldPerTexel per texel inwards and falling as much outwards.
  static constexpr int kFieldSize = 56;
  static constexpr int kFieldPadding = 8;
  static constexpr float kFieldEdge = 128;
  static constexpr float kFieldPerTexel = 16;
  // The edge level (0..1) of a glyph grown by `texels` reference texels (an outline); the
  // growth is capped at what the padding holds.
  static float fieldEdge(float texels);

  struct Glyph {
    Vec2 offset{0};   // field's lower-left corner from the pen on the baseline, texels, y up
    Vec2 size{0};     // field size in texels, padding included (zero for blanks)
    int x = 0, y = 0; // field's top-left corner in the atlas
  };
  // The glyph's distance field (made now on first use); sizes in texels of kFieldSize.
  const Glyph& glyph(std::uint32_t codepoint);
  // Distance in the alpha channel (white elsewhere); uv (0, 0) is its top-left texel.
  const std::shared_ptr<UiPixels>& atlas() const { return atlas_; }
  int atlasGeneration() const { return generation_; }

  // Comfortaa Bold, else DejaVu Sans Bold; `store` adds its Fonts/ folder to the search.
  static std::shared_ptr<Font> defaultFont(const ResourceStore* store = nullptr);

 private:
  struct Impl;
  bool place(int w, int h, int& x, int& y);
  void resetAtlas(int height);

  std::string path_;
  std::vector<unsigned char> data_;
  std::unique_ptr<Impl> impl_;
  float ascentUnits_ = 0.8f, descentUnits_ = -0.2f, lineUnits_ = 1.2f;
  std::unordered_map<std::uint32_t, float> advanceUnits_;
  std::unordered_map<std::uint32_t, Glyph> glyphs_;
  std::shared_ptr<UiPixels> atlas_;
  int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
  int generation_ = 0;
};

// Next code point of a UTF-8 string at `i` (advanced past it); U+FFFD for broken bytes.
std::uint32_t nextCodepoint(const std::string& s, std::size_t& i);
// Removes the last code point (not just the last byte).
void popCodepoint(std::string& s);

}  // namespace engine
