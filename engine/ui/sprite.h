// Sprites: images for the UI, kept as pixels in memory and uploaded to the render device the
// first time they are drawn (and again after they change). A sprite comes from a PNG file of
// the resource store, from pixels made in code (gradients), or is generated: rounded
// rectangles and circles whose corners stay round at any size when drawn sliced.
//
// Asset file:  { "type": "Sprite", "image": "UI/Panel.png", "border": [l, b, r, t],
//                "pixelsPerUnit": 100, "nearestFilter": false }
//          or  { "type": "Sprite", "roundedRadius": 24 }       (a white rounded rectangle)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/resources.h"
#include "engine/render/render_device.h"

namespace engine {

// Pixels to become one device texture: rows from the top, 4 bytes (RGBA) each.
struct UiPixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  TextureFilter filter = TextureFilter::linear;
  std::uint64_t version = 1;  // raised on every change, so the device copy is refreshed
  // Rows changed since the last upload (top row, row count); all when count is 0 and dirty.
  int dirtyTop = 0, dirtyRows = 0;
  void touchRows(int top, int rows);
};

class Sprite : public Asset {
  KM_ASSET(Sprite)
 public:
  Sprite() = default;
  // Pixels given in code (rows from the top).
  Sprite(int width, int height, std::vector<std::uint8_t> rgba);

  std::string image;                    // PNG file in the resource store
  Vec4 border{0};                       // left, bottom, right, top in pixels, for sliced drawing
  float pixelsPerUnit = 100;            // pixels of the image per UI unit at 100
  bool nearestFilter = false;           // pixel art: no smoothing (applies to pixels set after it)
  int roundedRadius = 0;                // > 0 and no image: a generated rounded rectangle

  void describe(Fields& f) override;
  void loaded() override;

  int width() const { return pixels_ ? pixels_->width : 0; }
  int height() const { return pixels_ ? pixels_->height : 0; }
  const std::shared_ptr<UiPixels>& pixels() const { return pixels_; }
  // Replaces the pixels (rows from the top); the device copy follows on the next draw.
  void setPixels(int width, int height, std::vector<std::uint8_t> rgba);
  // The border in UI units (pixels scaled by 100 / pixelsPerUnit).
  Vec4 borderUnits() const { return border * (100.f / (pixelsPerUnit > 0 ? pixelsPerUnit : 100.f)); }

  // A white rounded rectangle of corner radius `radius` pixels, sliced at the corners.
  static std::shared_ptr<Sprite> roundedRect(int radius);
  // A white anti-aliased disc of the given diameter in pixels.
  static std::shared_ptr<Sprite> circle(int diameter);

 private:
  std::shared_ptr<UiPixels> pixels_;
};

// A file named by an asset: relative to the resource store's root (the asset file being
// "<root>/<name>.json") or to the asset file's folder; absolute paths stay as they are.
std::string resolveAssetFile(const Asset& asset, const std::string& file);

}  // namespace engine
