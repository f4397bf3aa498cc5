// Plain text for developer overlays (the live frame figures), drawn without a font asset: each
// character a few small quads of a built-in bitmap font, so it shows in any game and scene.
#pragma once

#include <string>

#include "engine/render/render_device.h"

namespace engine {

// Appends `text` to `batch` on a dark backdrop whose top-left corner is `topLeft` (pixels, the
// origin at the bottom-left like every UI vertex). Characters are `scale` times the font's
// 6 x 10 pixel cell; lines are broken after ", " so that none is wider than `maxWidth` pixels
// when that can be done, and at '\n'. Returns the backdrop's size.
Vec2 appendDebugText(UiBatch& batch, const std::string& text, Vec2 topLeft, float scale, float maxWidth,
                     Color color = Color::white());

// The lines appendDebugText draws `text` in.
std::string wrapDebugText(const std::string& text, float scale, float maxWidth);

}  // namespace engine
