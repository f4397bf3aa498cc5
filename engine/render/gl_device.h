// The OpenGL render device: OpenGL 3.3 core through libepoxy, kept within what OpenGL ES 3.0
// offers (shaders in GLSL 330 core that port to GLSL ES 300 by their first line).
//
// A scene frame is drawn in passes: the shadow map of the directional light, the sky gradient,
// opaque surfaces in soft toon light, outlines (the back faces pushed out by a fixed number of
// pixels), then transparent surfaces (water, particles) from back to front. Needs a current
// GL context while it lives.
#pragma once

#include <memory>
#include <string>

#include "engine/render/render_device.h"

namespace engine {

// The tier for a GL_RENDERER string; the environment variable KM_RENDER_QUALITY ("high" or
// "low") overrides it.
RenderQuality qualityForRenderer(const std::string& renderer);
// The current context's renderer (GL_RENDERER, or the browser's unmasked GPU name).
std::string glRendererName();
const char* qualityName(RenderQuality quality);

class GlRenderDevice : public RenderDevice {
 public:
  GlRenderDevice();
  ~GlRenderDevice() override;
  bool headless() const override { return false; }

  TextureId createTexture(int width, int height, const std::uint8_t* rgba, TextureFilter filter) override;
  void updateTexture(TextureId id, int x, int y, int width, int height, const std::uint8_t* rgba) override;
  void destroyTexture(TextureId id) override;
  void drawUi(const UiBatch& batch, Vec2 screen) override;

  MeshId createMesh(const MeshData& data, bool dynamic) override;
  void updateMesh(MeshId id, const MeshData& data) override;
  void destroyMesh(MeshId id) override;
  void beginFrame(Vec2 screen) override;
  void drawScene(const SceneFrame& frame) override;
  bool readPixels(int& width, int& height, std::vector<std::uint8_t>& rgba) override;

  // The GL version and renderer strings, for logs.
  std::string description() const;
  RenderQuality quality() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
