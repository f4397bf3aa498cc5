// Fonts through stb_truetype: metrics, distance-field glyphs and a shelf-packed atlas.
#include "engine/ui/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <stb_truetype.h>

#include "engine/core/fields.h"
#include "engine/core/log.h"

namespace engine {

namespace {
constexpr int kAtlasWidth = 1024;
// The height doubles on demand, 512, 1024, 2048, 4096, while the width stays fixed.
constexpr int kAtlasStartHeight = 512;
constexpr int kAtlasMaxHeight = 4096;
// Empty texels on each side of a glyph, so that filtered sampling at its border does not pick up a
// neighbour.
constexpr int kPad = 1;
}  // namespace

struct Font::Impl {
  stbtt_fontinfo info{};
  float unitsToSize = 0;  // font units to "size" units: 1 / (ascent - descent)
};

Font::Font() : impl_(std::make_unique<Impl>()) { resetAtlas(kAtlasStartHeight); }
Font::~Font() = default;

void Font::describe(Fields& f) { f("file", file); }

void Font::loaded() {
  if (file.empty()) {
    Log::error("Font '" + name + "': field 'file' is empty");
    return;
  }
  loadFile(resolveAssetFile(*this, file));
}

// The file is tried out on a local Impl first, so a failed load leaves the font, its metrics and
// its atlas as they were.
bool Font::loadFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  if (FILE* fp = std::fopen(path.c_str(), "rb")) {
    std::fseek(fp, 0, SEEK_END);
    long n = std::ftell(fp);
    std::fseek(fp, 0, SEEK_SET);
    if (n > 0) {
      bytes.resize(std::size_t(n));
      // A short read is treated like a missing file: the empty buffer leads to the error below.
      if (std::fread(bytes.data(), 1, bytes.size(), fp) != bytes.size()) bytes.clear();
    }
    std::fclose(fp);
  }
  Impl impl;
  if (bytes.empty() || stbtt_GetNumberOfFonts(bytes.data()) < 1 ||
      !stbtt_InitFont(&impl.info, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0))) {
    Log::error("Font '" + name + "': cannot read TrueType file \"" + path + "\"");
    return false;
  }
  data_ = std::move(bytes);
  // stbtt_fontinfo points into the bytes: initialise it again on the kept buffer.
  stbtt_InitFont(&impl_->info, data_.data(), stbtt_GetFontOffsetForIndex(data_.data(), 0));
  path_ = path;
  int asc = 0, desc = 0, gap = 0;
  stbtt_GetFontVMetrics(&impl_->info, &asc, &desc, &gap);
  // The descent is normally negative, so the span is the full height. With ascent 800, descent
  // -200 and gap 100 the span is 1000, giving 0.8, -0.2 and a line of 1.1 per unit of size. The
  // lower limit of 1 prevents a division by zero.
  float span = float(std::max(1, asc - desc));
  impl_->unitsToSize = 1.f / span;
  ascentUnits_ = float(asc) / span;
  descentUnits_ = float(desc) / span;
  lineUnits_ = float(asc - desc + gap) / span;
  // Cached advances and glyphs belong to the previous font, and the glyphs point into the atlas
  // that is about to be replaced.
  advanceUnits_.clear();
  glyphs_.clear();
  resetAtlas(kAtlasStartHeight);
  return true;
}

// The cache holds the advance for size 1, so one entry serves all sizes: 500 units over a span of
// 1000 is stored as 0.5 and gives 20 at size 40. Without a valid font each character counts as
// half the size; loadFile drops those entries.
float Font::advance(std::uint32_t cp, float size) {
  auto it = advanceUnits_.find(cp);
  if (it == advanceUnits_.end()) {
    float adv = 0.5f;
    if (valid()) {
      int a = 0, lsb = 0;
      stbtt_GetCodepointHMetrics(&impl_->info, int(cp), &a, &lsb);
      adv = float(a) * impl_->unitsToSize;
    }
    it = advanceUnits_.emplace(cp, adv).first;
  }
  return it->second * size;
}

// Makes a new pixel object instead of wiping the old one, so whoever still shares the old atlas
// keeps its contents. Texels start white with zero alpha, since glyphs are stored in the alpha
// channel alone.
void Font::resetAtlas(int height) {
  auto p = std::make_shared<UiPixels>();
  p->width = kAtlasWidth;
  p->height = height;
  p->rgba.assign(std::size_t(kAtlasWidth) * height * 4, 0);
  for (std::size_t i = 0; i < p->rgba.size(); i += 4) p->rgba[i] = p->rgba[i + 1] = p->rgba[i + 2] = 255;
  // The version goes on counting across atlases, so the new one cannot be mistaken for the one it
  // replaces.
  if (atlas_) p->version = atlas_->version + 1;
  atlas_ = std::move(p);
  shelfX_ = shelfY_ = shelfH_ = 0;
  // Raised only when placed glyphs lose their positions. Growing in place() keeps them and raises
  // just the version.
  ++generation_;
}

// Fills shelves from left to right, each as tall as its tallest glyph. In an empty atlas a 30x40
// glyph lands at (1, 1) and uses 32x42 texels; the next shelf would start at row 42. On false, x
// and y are left untouched.
bool Font::place(int w, int h, int& x, int& y) {
  if (w + 2 * kPad > kAtlasWidth) return false;
  if (shelfX_ + w + 2 * kPad > kAtlasWidth) {
    shelfY_ += shelfH_;
    shelfX_ = 0;
    shelfH_ = 0;
  }
  while (shelfY_ + h + 2 * kPad > atlas_->height) {
    if (atlas_->height >= kAtlasMaxHeight) return false;
    // Grow downwards: rows are kept from the top, so placed glyphs keep their texels.
    int newHeight = atlas_->height * 2;
    atlas_->rgba.resize(std::size_t(kAtlasWidth) * newHeight * 4, 255);
    // The resize filled the new rows with 255, which is right for the colour; this clears their
    // alpha, starting from byte 3 of the first new texel.
    for (std::size_t i = std::size_t(kAtlasWidth) * atlas_->height * 4 + 3; i < atlas_->rgba.size(); i += 4)
      atlas_->rgba[i] = 0;
    atlas_->height = newHeight;
    atlas_->dirtyRows = 0;  // size changed: the whole texture is made again
    ++atlas_->version;
  }
  x = shelfX_ + kPad;
  y = shelfY_ + kPad;
  shelfX_ += w + 2 * kPad;
  shelfH_ = std::max(shelfH_, h + 2 * kPad);
  return true;
}

// Gives the alpha threshold, from 0 to 1, for an edge lying `texels` outside the glyph's outline.
// The field falls by kFieldPerTexel per texel, and the clamp stays within the padding, beyond
// which no distances are stored.
float Font::fieldEdge(float texels) {
  texels = std::clamp(texels, 0.f, float(kFieldPadding) - 1.f);
  return (kFieldEdge - kFieldPerTexel * texels) / 255.f;
}

// Each glyph is made once, at the fixed kFieldSize. Characters without an image, such as a space,
// are cached too, with the default Glyph. Do not keep the returned reference across calls: a later
// one may clear the cache when the atlas is full.
const Font::Glyph& Font::glyph(std::uint32_t cp) {
  auto it = glyphs_.find(cp);
  if (it != glyphs_.end()) return it->second;
  Glyph g;
  if (valid()) {
    float scale = stbtt_ScaleForPixelHeight(&impl_->info, float(kFieldSize));
    int w = 0, h = 0, xoff = 0, yoff = 0;
    unsigned char* field = stbtt_GetCodepointSDF(&impl_->info, scale, int(cp), kFieldPadding,
                                                 static_cast<unsigned char>(kFieldEdge), kFieldPerTexel,
                                                 &w, &h, &xoff, &yoff);
    if (field && w > 0 && h > 0) {
      int ax = 0, ay = 0;
      if (!place(w, h, ax, ay)) {
        // Full: start a new atlas. Glyphs of this frame drawn before may show wrongly once.
        Log::warning("Font '" + name + "': glyph atlas full, starting again");
        // The cached glyphs must go together with the atlas, or they would point at texels that
        // now hold other glyphs.
        glyphs_.clear();
        resetAtlas(kAtlasMaxHeight);
        place(w, h, ax, ay);
      }
      // Each field byte goes into the alpha of a four-byte texel: for a glyph placed at (1, 1),
      // the first one lands at (1 * 1024 + 1) * 4 + 3 = 4103.
      for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
          atlas_->rgba[(std::size_t(ay + row) * kAtlasWidth + ax + col) * 4 + 3] = field[std::size_t(row) * w + col];
      atlas_->touchRows(ay, h);
      g.x = ax;
      g.y = ay;
      g.size = Vec2(float(w), float(h));
      // Turned into the bottom edge relative to the baseline, with y upwards: a yoff of -30 and a
      // height of 40 give -10, ten texels below the baseline.
      g.offset = Vec2(float(xoff), float(-(yoff + h)));  // stb's y grows downwards
    }
    if (field) stbtt_FreeSDF(field, nullptr);
  }
  return glyphs_.emplace(cp, g).first->second;
}

std::shared_ptr<Font> Font::defaultFont(const ResourceStore* store) {
  namespace fs = std::filesystem;
  std::vector<std::string> preferred;
  if (store && !store->root().empty()) preferred.push_back(store->root() + "/Fonts/Comfortaa-Bold.ttf");
  preferred.push_back("assets/Fonts/Comfortaa-Bold.ttf");
  preferred.push_back("/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf");
  auto font = std::make_shared<Font>();
  font->name = "Default";
  // Checking for the file first lets absent candidates be skipped silently, while one that exists
  // but cannot be read is logged by loadFile before the next is tried.
  for (const std::string& p : preferred)
    if (fs::is_regular_file(p) && font->loadFile(p)) return font;
  const char* fallback = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  if (fs::is_regular_file(fallback) && font->loadFile(fallback)) {
    Log::warning("UI: Comfortaa Bold not found (install fonts-comfortaa); using DejaVu Sans Bold");
    return font;
  }
  Log::error("UI: no font found (install fonts-comfortaa or fonts-dejavu-core); texts are not drawn");
  // The caller gets a Font object even when nothing was loaded, never null.
  return font;
}

// Decodes the UTF-8 character at `i`, which must be below s.size(), and moves `i` past it. The
// bytes C3 A9 give (3 << 6) | 0x29 = 0xE9 and advance by 2.
std::uint32_t nextCodepoint(const std::string& s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  // Catches bytes that cannot start a character and sequences cut off by the end of the text,
  // before any byte beyond the end is read.
  if (extra < 0 || i + std::size_t(extra) >= s.size() + (extra == 0 ? 1 : 0)) {
    ++i;
    return 0xFFFD;
  }
  std::uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k <= extra; ++k) {
    unsigned char cc = byte(i + std::size_t(k));
    if ((cc & 0xC0) != 0x80) {
      // Skips only the lead byte, so the byte that broke the sequence is decoded by itself: C3
      // followed by "A" gives U+FFFD and then "A".
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += std::size_t(extra) + 1;
  return cp;
}

void popCodepoint(std::string& s) {
  if (s.empty()) return;
  // Steps back over continuation bytes to the lead byte, so no partial character remains: the
  // bytes 61 C3 A9 are cut at index 1, leaving "a".
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  s.erase(i);
}

}  // namespace engine
