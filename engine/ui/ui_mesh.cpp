// UI geometry and the device texture cache.
#include "engine/ui/ui_mesh.h"

#include "engine/ui/sprite.h"

namespace engine {
namespace uimesh {

namespace {

// Starts a new draw command; the merge test below covers the common case inline.
[[gnu::noinline]] UiDrawCommand& newCommand(UiBatch& batch, TextureId texture, bool alphaTexture, float distanceEdge) {
  UiDrawCommand c;
  c.texture = texture;
  c.alphaTexture = alphaTexture;
  c.distanceEdge = distanceEdge;
  c.firstIndex = std::uint32_t(batch.indices.size());
  batch.commands.push_back(c);
  return batch.commands.back();
}

// The last draw command when it draws with the same texture state and ends where the batch
// does; a new one otherwise.
inline UiDrawCommand& commandFor(UiBatch& batch, TextureId texture, bool alphaTexture, float distanceEdge = 0) {
  if (!batch.commands.empty()) {
    UiDrawCommand& last = batch.commands.back();
    if (last.texture == texture && last.alphaTexture == alphaTexture && last.clip == Vec4(0) &&
        last.distanceEdge == distanceEdge &&
        last.firstIndex + last.indexCount == batch.indices.size())
      return last;
  }
  return newCommand(batch, texture, alphaTexture, distanceEdge);
}

}  // namespace

void quad(UiBatch& batch, const Vec2 corners[4], const Vec2 uvs[4], const Color& color, TextureId texture,
          bool alphaTexture, float distanceEdge) {
  UiDrawCommand& cmd = commandFor(batch, texture, alphaTexture, distanceEdge);
  std::size_t vi = batch.vertices.size();
  auto base = std::uint32_t(vi);
  batch.vertices.resize(vi + 4);
  UiVertex* v = batch.vertices.data() + vi;
  for (int i = 0; i < 4; ++i) {
    v[i].position = corners[i];
    v[i].uv = uvs[i];
    v[i].color = color;
  }
  // One at a time: resizing would clear the six indices through a call first.
  std::vector<std::uint32_t>& idx = batch.indices;
  idx.push_back(base);
  idx.push_back(base + 1);
  idx.push_back(base + 2);
  idx.push_back(base);
  idx.push_back(base + 2);
  idx.push_back(base + 3);
  cmd.indexCount += 6;
}

void fan(UiBatch& batch, const UiVertex* ring, int count, TextureId texture, bool alphaTexture) {
  if (count < 3) return;
  UiDrawCommand& cmd = commandFor(batch, texture, alphaTexture);
  auto base = std::uint32_t(batch.vertices.size());
  batch.vertices.insert(batch.vertices.end(), ring, ring + count);
  for (int i = 1; i + 1 < count; ++i) {
    batch.indices.push_back(base);
    batch.indices.push_back(base + std::uint32_t(i));
    batch.indices.push_back(base + std::uint32_t(i + 1));
  }
  cmd.indexCount += std::uint32_t(3 * (count - 2));
}

}  // namespace uimesh

// The device may already be gone when the cache goes (systems end in any order at exit), so
// the cache forgets its textures instead of destroying them; the device frees them itself.
UiTextureCache::~UiTextureCache() = default;

void UiTextureCache::setDevice(RenderDevice* device) {
  if (device == device_) return;
  dropAll();
  device_ = device;
}

void UiTextureCache::dropAll() {
  if (device_)
    for (auto& [key, e] : entries_) device_->destroyTexture(e.id);
  entries_.clear();
}

TextureId UiTextureCache::get(const std::shared_ptr<UiPixels>& pixels) {
  if (!device_ || !pixels || pixels->width <= 0 || pixels->height <= 0) return 0;
  auto it = entries_.find(pixels.get());
  if (it != entries_.end() && it->second.owner.lock() != pixels) {
    // The address was reused by new pixels after the old ones died.
    device_->destroyTexture(it->second.id);
    entries_.erase(it);
    it = entries_.end();
  }
  if (it == entries_.end()) {
    Entry e;
    e.owner = pixels;
    e.id = device_->createTexture(pixels->width, pixels->height, pixels->rgba.data(), pixels->filter);
    e.version = pixels->version;
    e.width = pixels->width;
    e.height = pixels->height;
    pixels->dirtyRows = 0;
    return entries_.emplace(pixels.get(), e).first->second.id;
  }
  Entry& e = it->second;
  if (e.version != pixels->version) {
    if (e.width != pixels->width || e.height != pixels->height) {
      device_->destroyTexture(e.id);
      e.id = device_->createTexture(pixels->width, pixels->height, pixels->rgba.data(), pixels->filter);
      e.width = pixels->width;
      e.height = pixels->height;
    } else if (pixels->dirtyRows > 0) {
      device_->updateTexture(e.id, 0, pixels->dirtyTop, pixels->width, pixels->dirtyRows,
                             pixels->rgba.data() + std::size_t(pixels->dirtyTop) * pixels->width * 4);
    } else {
      device_->updateTexture(e.id, 0, 0, pixels->width, pixels->height, pixels->rgba.data());
    }
    e.version = pixels->version;
    pixels->dirtyRows = 0;
  }
  return e.id;
}

void UiTextureCache::collect() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.owner.expired()) {
      if (device_) device_->destroyTexture(it->second.id);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace engine
