// Sprites: PNG loading through stb_image, procedural rounded rectangles and discs.
#include "engine/ui/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <stb_image.h>

#include "engine/core/fields.h"
#include "engine/core/log.h"

namespace engine {

namespace {

// Gives a sprite its RGBA pixels from a PNG file, from a generated rounded rectangle, or, failing
// both, as one white pixel. loaded picks the source in that order, with resolveAssetFile finding
// the file on disk. Pixels sit in a shared block that setPixels replaces whole, while touchRows
// records rows changed within a block. The generated shapes are white and carry their outline in
// alpha alone.
bool isFile(const std::string& p) { return !p.empty() && std::filesystem::is_regular_file(p); }

}  // namespace

// The image is named relative to the resource store's root (the asset file is
// "<root>/<name>.json"), or relative to the asset file's own folder.
std::string resolveAssetFile(const Asset& asset, const std::string& file) {
  namespace fs = std::filesystem;
  if (fs::path(file).is_absolute() || asset.source.empty()) return file;
  std::string tail = asset.name + ".json";
  const std::string& source = asset.source;
  // Stripping the asset's name from its path leaves the root: "/res/Ui/Box.json" with name
  // "Ui/Box" gives "/res/", to which the file is appended.
  if (source.size() >= tail.size() && source.compare(source.size() - tail.size(), tail.size(), tail) == 0) {
    std::string fromRoot = source.substr(0, source.size() - tail.size()) + file;
    if (isFile(fromRoot)) return fromRoot;
  }
  // Returned without checking that the file exists, so a missing one shows up when the caller
  // opens it.
  return (fs::path(source).parent_path() / file).string();
}

// Grows one pending range to cover both the old and the new rows, including any gap: rows 10-13
// followed by 20-21 become top 10, 12 rows. Zero dirtyRows means nothing is pending.
void UiPixels::touchRows(int top, int rows) {
  ++version;
  if (dirtyRows == 0) {
    dirtyTop = top;
    dirtyRows = rows;
    return;
  }
  // Taken before dirtyTop moves, as the old bottom depends on it.
  int bottom = std::max(dirtyTop + dirtyRows, top + rows);
  dirtyTop = std::min(dirtyTop, top);
  dirtyRows = bottom - dirtyTop;
}

Sprite::Sprite(int width, int height, std::vector<std::uint8_t> rgba) {
  setPixels(width, height, std::move(rgba));
}

void Sprite::describe(Fields& f) {
  f("image", image);
  f("border", border);
  f("pixelsPerUnit", pixelsPerUnit);
  f("nearestFilter", nearestFilter);
  f("roundedRadius", roundedRadius);
}

void Sprite::setPixels(int width, int height, std::vector<std::uint8_t> rgba) {
  // Multiplied as size_t so large dimensions do not overflow int. A rejected call leaves the
  // previous pixels in place.
  if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * std::size_t(height) * 4) {
    Log::error(format("Sprite '%s': %dx%d pixels need %d bytes, got %d", name.c_str(), width, height,
                      width * height * 4, int(rgba.size())));
    return;
  }
  auto p = std::make_shared<UiPixels>();
  p->width = width;
  p->height = height;
  p->rgba = std::move(rgba);
  p->filter = nearestFilter ? TextureFilter::nearest : TextureFilter::linear;
  // Continues the old block's numbering, so the replacement has a higher version than the block it
  // replaces.
  if (pixels_) p->version = pixels_->version + 1;
  pixels_ = std::move(p);
}

void Sprite::loaded() {
  if (!image.empty()) {
    // The store reads relative to its root; the asset may name the file with or without ".png".
    std::string path = image;
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".png") != 0) path += ".png";
    std::vector<std::uint8_t> bytes;
    if (FILE* fp = std::fopen(resolveAssetFile(*this, path).c_str(), "rb")) {
      std::fseek(fp, 0, SEEK_END);
      long n = std::ftell(fp);
      std::fseek(fp, 0, SEEK_SET);
      bytes.resize(std::size_t(std::max(0L, n)));
      // A short read is treated like an unreadable file: the empty buffer leads to the error
      // branch below.
      if (n > 0 && std::fread(bytes.data(), 1, bytes.size(), fp) != bytes.size()) bytes.clear();
      std::fclose(fp);
    }
    int w = 0, h = 0, comp = 0;
    // The final 4 makes stb_image expand every format to RGBA, so the copy below can rely on four
    // bytes per pixel whatever `comp` reports.
    unsigned char* data = bytes.empty() ? nullptr
                                        : stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp, 4);
    if (!data) {
      Log::error(format("Sprite '%s': field 'image': cannot read \"%s\"%s%s", name.c_str(), image.c_str(),
                        bytes.empty() ? "" : ": ", bytes.empty() ? "" : stbi_failure_reason()));
      // Keeps the sprite drawable after the error; only the pixels are borrowed, and its own
      // border stays.
      auto fallback = roundedRect(4);
      pixels_ = fallback->pixels_;
      return;
    }
    setPixels(w, h, std::vector<std::uint8_t>(data, data + std::size_t(w) * h * 4));
    stbi_image_free(data);
    return;
  }
  if (roundedRadius > 0) {
    auto r = roundedRect(roundedRadius);
    pixels_ = r->pixels_;
    // A border set in the asset wins over the generated one.
    if (border == Vec4(0)) border = r->border;
    return;
  }
  // Pixels supplied earlier, for example through the constructor, are kept.
  if (!pixels_) setPixels(1, 1, {255, 255, 255, 255});
}

namespace {

// Coverage of a pixel by a disc, from the distance of the pixel centre to the disc edge.
std::uint8_t discCoverage(float distanceToEdge) {
  // Blends over one pixel across the edge: a centre half a pixel inside gives 255, one on the edge
  // 128, and one half a pixel outside 0.
  float c = std::clamp(0.5f - distanceToEdge, 0.f, 1.f);
  return std::uint8_t(std::lround(c * 255.f));
}

}  // namespace

std::shared_ptr<Sprite> Sprite::roundedRect(int radius) {
  radius = std::max(1, radius);
  int size = radius * 2 + 2;  // two corners and a two-pixel straight middle to stretch
  std::vector<std::uint8_t> rgba(std::size_t(size) * size * 4, 255);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Distance from the nearest corner centre, only within the corner squares.
      float px = x + 0.5f, py = y + 0.5f;
      // Outside the corner squares the centre follows the pixel, so that axis adds no distance.
      // For radius 4 (size 10), px 0.5 uses centre 4, px 5.5 uses itself and px 9.5 uses 6.
      float cx = px < radius ? float(radius) : (px > size - radius ? float(size - radius) : px);
      float cy = py < radius ? float(radius) : (py > size - radius ? float(size - radius) : py);
      float d = std::hypot(px - cx, py - cy) - float(radius);
      rgba[(std::size_t(y) * size + x) * 4 + 3] = discCoverage(d);
    }
  auto s = std::make_shared<Sprite>(size, size, std::move(rgba));
  // Borders equal to the radius keep the curves inside the corner slices, so only straight parts
  // stretch.
  s->border = Vec4(float(radius));
  s->roundedRadius = radius;
  s->name = "roundedRect" + std::to_string(radius);
  return s;
}

std::shared_ptr<Sprite> Sprite::circle(int diameter) {
  diameter = std::max(2, diameter);
  float r = diameter * 0.5f;
  std::vector<std::uint8_t> rgba(std::size_t(diameter) * diameter * 4, 255);
  for (int y = 0; y < diameter; ++y)
    for (int x = 0; x < diameter; ++x) {
      // Pixel centres lie at half coordinates, hence the 0.5; negative distances are inside the
      // disc.
      float d = std::hypot(x + 0.5f - r, y + 0.5f - r) - r;
      rgba[(std::size_t(y) * diameter + x) * 4 + 3] = discCoverage(d);
    }
  auto s = std::make_shared<Sprite>(diameter, diameter, std::move(rgba));
  s->name = "circle" + std::to_string(diameter);
  return s;
}

}  // namespace engine
