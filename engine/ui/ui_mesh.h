// Appending UI geometry to a UiBatch: quads with arbitrary corners (rotated or scaled
// elements) and triangle fans, merged into the previous draw command when texture, texture
// kind and clip agree, so a screen of UI becomes a handful of draw calls.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/render/render_device.h"

namespace engine {

struct UiPixels;

namespace uimesh {

// Corners in order lower-left, upper-left, upper-right, lower-right (any convex quad).
// A distanceEdge above 0 draws a distance-field texture cut at that level (glyphs).
void quad(UiBatch& batch, const Vec2 corners[4], const Vec2 uvs[4], const Color& color, TextureId texture,
          bool alphaTexture = false, float distanceEdge = 0);
// A convex polygon as a fan around its first vertex.
void fan(UiBatch& batch, const UiVertex* ring, int count, TextureId texture, bool alphaTexture = false);

}  // namespace uimesh

// Device textures for UI pixels: made on first use, refreshed when the pixels change, and
// destroyed once the pixels they were made from are gone. Without a device every texture is 0.
// Switching to another device (or none) destroys the textures on the old one.
class UiTextureCache {
 public:
  ~UiTextureCache();
  void setDevice(RenderDevice* device);
  RenderDevice* device() const { return device_; }
  TextureId get(const std::shared_ptr<UiPixels>& pixels);
  // Destroys the textures whose pixels no longer exist.
  void collect();
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::weak_ptr<UiPixels> owner;
    TextureId id = 0;
    std::uint64_t version = 0;
    int width = 0, height = 0;
  };
  void dropAll();
  RenderDevice* device_ = nullptr;
  std::unordered_map<const UiPixels*, Entry> entries_;
};

}  // namespace engine
