// The null render device: hands out ids and remembers nothing else. Headless runs, tests and
// benchmarks of game logic draw through it, so every code path above the device is the same.
#pragma once

#include <unordered_set>

#include "engine/render/render_device.h"

namespace engine {

class NullRenderDevice : public RenderDevice {
 public:
  bool headless() const override { return true; }
  // Frames are built for this tier (tests of what the low tier draws).
  RenderQuality quality() const override { return tier; }
  RenderQuality tier = RenderQuality::high;

  TextureId createTexture(int, int, const std::uint8_t*, TextureFilter) override { return newId(textures_); }
  void updateTexture(TextureId, int, int, int, int, const std::uint8_t*) override {}
  void destroyTexture(TextureId id) override { textures_.erase(id); }
  void drawUi(const UiBatch&, Vec2) override { ++uiBatchesDrawn; }

  MeshId createMesh(const MeshData&, bool) override { return newId(meshes_); }
  void updateMesh(MeshId, const MeshData&) override {}
  void destroyMesh(MeshId id) override { meshes_.erase(id); }
  void beginFrame(Vec2) override { ++framesBegun; }
  void drawScene(const SceneFrame&) override { ++scenesDrawn; }
  bool readPixels(int& width, int& height, std::vector<std::uint8_t>& rgba) override {
    width = height = 0;
    rgba.clear();
    return false;
  }

  std::size_t liveTextures() const { return textures_.size(); }
  std::size_t liveMeshes() const { return meshes_.size(); }
  int framesBegun = 0, scenesDrawn = 0, uiBatchesDrawn = 0;

 private:
  std::uint32_t newId(std::unordered_set<std::uint32_t>& live) {
    live.insert(++lastId_);
    return lastId_;
  }
  std::unordered_set<std::uint32_t> textures_, meshes_;
  std::uint32_t lastId_ = 0;
};

}  // namespace engine
