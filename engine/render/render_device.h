// The render device: the one interface through which the engine draws. The GL back end
// implements it over OpenGL 3.3 core (kept within OpenGL ES 3.0); headless mode uses the null
// device, which accepts everything and draws nothing.
//
// This header holds the part of the device that the UI layer needs (textures and the screen-
// space quad batch); the 3D part lives beside it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/math.h"

namespace engine {

using TextureId = std::uint32_t;  // 0: none (draws as plain white)

enum class TextureFilter { linear, nearest };

// One vertex of screen-space geometry, in pixels with the origin at the bottom-left corner.
struct UiVertex {
  Vec2 position;
  Vec2 uv;
  Color color;
};

// Triangles drawn in order after the 3D scene, each run with one texture and a clip rectangle.
struct UiDrawCommand {
  TextureId texture = 0;
  bool alphaTexture = false;   // the texture holds coverage only (font atlases): colour * alpha
  Vec4 clip{0, 0, 0, 0};       // x, y, width, height in pixels; zero width: no clipping
  std::uint32_t firstIndex = 0;
  std::uint32_t indexCount = 0;
};

struct UiBatch {
  std::vector<UiVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<UiDrawCommand> commands;

  void clear() {
    vertices.clear();
    indices.clear();
    commands.clear();
  }
  // Appends a quad (corners in pixels, uv from uvMin to uvMax), merging with the previous
  // command when texture and clip match.
  void addQuad(Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Color color, TextureId texture,
               bool alphaTexture = false, Vec4 clip = Vec4(0));
  // Appends any convex polygon as a fan (for rounded or rotated shapes).
  void addFan(const std::vector<UiVertex>& ring, TextureId texture, bool alphaTexture = false,
              Vec4 clip = Vec4(0));
};

class RenderDevice {
 public:
  virtual ~RenderDevice() = default;
  virtual bool headless() const = 0;

  // rgba: width * height * 4 bytes, rows from the top; nullptr gives a cleared texture.
  virtual TextureId createTexture(int width, int height, const std::uint8_t* rgba,
                                  TextureFilter filter = TextureFilter::linear) = 0;
  virtual void updateTexture(TextureId id, int x, int y, int width, int height, const std::uint8_t* rgba) = 0;
  virtual void destroyTexture(TextureId id) = 0;

  // Draws a batch over the current frame; `screen` is the drawable size in pixels.
  virtual void drawUi(const UiBatch& batch, Vec2 screen) = 0;
};

}  // namespace engine
