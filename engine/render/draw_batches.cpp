// Grouping draw items into instanced draws.
#include "engine/render/draw_batches.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

// Turns a frame's draw items and UI commands into as few draw calls as their shared state allows,
// and works out what a view can leave out. planBatches filters items with drawnIn, then uses
// sameBatch either to gather kinds or, for transparent items, to join neighbours in depth order. A
// caller can place a bounding sphere, test it against the planes built here, and turn its size in
// pixels into a capsule level. Nothing is kept between calls except in the objects and output
// vectors the caller owns.
Frustum::Frustum(const Mat4& m) {
  // Rows of the matrix (glm is column-major): inside means -w <= x, y, z <= w.
  auto row = [&](int r) { return Vec4(m[0][r], m[1][r], m[2][r], m[3][r]); };
  for (int axis = 0; axis < 3; ++axis) {
    planes_[axis * 2] = row(3) + row(axis);
    planes_[axis * 2 + 1] = row(3) - row(axis);
  }
  for (Vec4& p : planes_) {
    // Scaling a plane by the length of its normal makes its dot product a true distance, which
    // outside() can then compare with a radius. A zero normal is left alone to avoid dividing by
    // zero.
    float len = glm::length(Vec3(p));
    if (len > 0) p /= len;
  }
}

bool Frustum::outside(const Vec3& c, float radius) const {
  for (const Vec4& p : planes_)
    if (glm::dot(Vec3(p), c) + p.w < -radius) return true;
  return false;
}

void Frustum::place(const Mat4& model, const Vec3& centre, float radius, Vec3& worldCentre, float& worldRadius) {
  worldCentre = Vec3(model * Vec4(centre, 1));
  // The longest column is the largest stretch along an axis: scales 1, 3 and 2 turn a radius of 2
  // into 6, so a sphere stays a sphere under uneven scaling.
  float scale = std::max(glm::length(Vec3(model[0])), std::max(glm::length(Vec3(model[1])), glm::length(Vec3(model[2]))));
  worldRadius = radius * scale;
}

ScreenSize::ScreenSize(const Mat4& projection, const Mat4& viewProj, float viewportHeight)
    : w_(viewProj[0][3], viewProj[1][3], viewProj[2][3], viewProj[3][3]),
      scale_(std::fabs(projection[1][1]) * viewportHeight * 0.5f) {}

float ScreenSize::pixels(const Vec3& centre, float radius) const {
  float w = glm::dot(w_, Vec4(centre, 1));
  // Through a perspective w is the depth along the view (xyz of its row a unit vector, given
  // P's w row (0, 0, 1, 0)); through an orthographic projection it is 1 everywhere.
  if (w <= radius * glm::length(Vec3(w_)) || w <= 0) return std::numeric_limits<float>::infinity();
  // With projection[1][1] = 1 and a viewport 1000 high, scale_ is 500, so radius 1 at depth 10
  // spans 50 pixels.
  return radius * scale_ / w;
}

int capsuleLevel(float pixels, const std::vector<int>& slices, int finest) {
  // For slices 8, 12, 16 and finest 2, a radius of 6 pixels strays 0.46 and gets level 0, while 10
  // pixels strays 0.76 and gets level 1. The last level needs no test, being the fallback.
  int last = std::min(finest, int(slices.size()) - 1);
  for (int k = 0; k < last; ++k)
    if (pixels * (1 - std::cos(3.14159265f / float(slices[k]))) <= 0.5f) return k;
  return std::max(0, last);
}

bool drawnIn(const DrawItem& item, DrawPass pass) {
  switch (pass) {
    case DrawPass::shadow: return !item.transparent && item.castShadows;
    case DrawPass::depth: return !item.transparent;
    case DrawPass::opaque: return !item.transparent;
    case DrawPass::outline: return item.outlineWidth > 0;
    case DrawPass::transparent: return item.transparent;
  }
  return false;
}

bool sameBatch(const DrawItem& a, const DrawItem& b, DrawPass pass) {
  // Capsule figures all share the device's capsule meshes, whatever their item's mesh says.
  bool capsules = !a.capsules.empty();
  if (capsules != !b.capsules.empty()) return false;
  if (!capsules && a.mesh != b.mesh) return false;
  switch (pass) {
    // Outline width and colour travel with each instance.
    case DrawPass::shadow:
    case DrawPass::depth:
    case DrawPass::outline: return true;
    case DrawPass::opaque:
    case DrawPass::transparent:
      return a.shading == b.shading && a.texture == b.texture && a.receiveShadows == b.receiveShadows &&
             (a.shading != Shading::water || a.secondColor == b.secondColor);
  }
  return false;
}

void planBatches(const std::vector<DrawItem>& items, DrawPass pass, BatchPlan& out) {
  out.clear();
  std::vector<std::uint32_t> drawn;
  for (std::uint32_t i = 0; i < items.size(); ++i)
    if (drawnIn(items[i], pass)) drawn.push_back(i);
  if (pass == DrawPass::transparent) {
    // The sort is stable so that items of equal depth keep their submitted order and do not
    // flicker between frames.
    std::stable_sort(drawn.begin(), drawn.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return items[a].sortDepth > items[b].sortDepth; });
    for (std::uint32_t i : drawn) {
      if (out.batches.empty() || !sameBatch(items[out.order.back()], items[i], pass))
        out.batches.push_back({std::uint32_t(out.order.size()), 0});
      out.order.push_back(i);
      ++out.batches.back().count;
    }
    return;
  }
  // Each item joins the first group of its kind; groups keep the order they first appeared in.
  std::vector<std::vector<std::uint32_t>> groups;
  for (std::uint32_t i : drawn) {
    // Comparing with the group's first item is enough, because sameBatch tests equality of the
    // same fields throughout.
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const std::vector<std::uint32_t>& group) { return sameBatch(items[group[0]], items[i], pass); });
    if (g == groups.end()) groups.push_back({i});
    else g->push_back(i);
  }
  for (const auto& group : groups) {
    out.batches.push_back({std::uint32_t(out.order.size()), std::uint32_t(group.size())});
    out.order.insert(out.order.end(), group.begin(), group.end());
  }
}

void planUiRuns(const UiBatch& batch, const std::function<bool(TextureId)>& hasTexture, std::vector<UiRun>& out) {
  out.clear();
  for (std::uint32_t i = 0; i < batch.commands.size(); ++i) {
    const UiDrawCommand& c = batch.commands[i];
    if (c.indexCount == 0) continue;
    // A missing texture becomes 0 here, so such a command can join a run of another texture.
    TextureId texture = c.texture && hasTexture(c.texture) ? c.texture : 0;
    if (!out.empty()) {
      UiRun& run = out.back();
      if (run.firstIndex + run.indexCount == c.firstIndex && run.clip == c.clip &&
          (texture == 0 || run.texture == 0 || texture == run.texture)) {
        // A run begun by plain colour takes the first real texture that joins it; after that a
        // different texture starts a new run.
        if (texture) run.texture = texture;
        run.indexCount += c.indexCount;
        // Counting from the index also covers skipped empty commands: 2, 3 (empty) and 4 give a
        // count of 3.
        run.commandCount = i + 1 - run.firstCommand;
        continue;
      }
    }
    out.push_back({texture, c.clip, c.firstIndex, c.indexCount, i, 1});
  }
}

}  // namespace engine
