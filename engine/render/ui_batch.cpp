// Building the screen-space quad batch that the UI draws through.
#include "engine/render/render_device.h"

namespace engine {

namespace {
// Gathers UI shapes into shared vertex and index lists, with draw commands that each cover a run
// of indices. addQuad() turns a rectangle into a ring of four corners and passes it to addFan(),
// which cuts it into triangles and either lengthens the last command or adds a new one.
bool sameClip(const Vec4& a, const Vec4& b) { return a == b; }
}  // namespace

void UiBatch::addQuad(Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Color color, TextureId texture,
                      bool alphaTexture, Vec4 clip) {
  std::vector<UiVertex> ring{
      {{min.x, min.y}, {uvMin.x, uvMin.y}, color},
      {{max.x, min.y}, {uvMax.x, uvMin.y}, color},
      {{max.x, max.y}, {uvMax.x, uvMax.y}, color},
      {{min.x, max.y}, {uvMin.x, uvMax.y}, color},
  };
  addFan(ring, texture, alphaTexture, clip);
}

void UiBatch::addFan(const std::vector<UiVertex>& ring, TextureId texture, bool alphaTexture, Vec4 clip) {
  if (ring.size() < 3) return;
  auto base = std::uint32_t(vertices.size());
  vertices.insert(vertices.end(), ring.begin(), ring.end());
  auto firstIndex = std::uint32_t(indices.size());
  // The triangles all share the first corner: four corners give 0-1-2 and 0-2-3.
  for (std::uint32_t i = 1; i + 1 < ring.size(); ++i) {
    indices.push_back(base);
    indices.push_back(base + i);
    indices.push_back(base + i + 1);
  }
  auto count = std::uint32_t(indices.size()) - firstIndex;
  // Only the last command may grow, which keeps shapes in the order they were added.
  if (!commands.empty()) {
    UiDrawCommand& last = commands.back();
    if (last.texture == texture && last.alphaTexture == alphaTexture && last.distanceEdge == 0 &&
        sameClip(last.clip, clip) &&
        last.firstIndex + last.indexCount == firstIndex) {
      last.indexCount += count;
      return;
    }
  }
  commands.push_back({texture, alphaTexture, clip, firstIndex, count});
}

}  // namespace engine
