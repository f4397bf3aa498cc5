// Draw items grouped into instanced draws. Items that share what a pass reads besides their
// placement and colour (mesh, shading, texture, ...) are drawn by one call with one instance
// each, so a field of identical crates or a crowd of figures costs one draw per pass.
//
// The passes that need no order (depth, opaque, outline) gather every item of a kind into the
// batch where that kind first appears; the transparent pass keeps its back-to-front order and
// only joins neighbours.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/render/render_device.h"

namespace engine {

enum class DrawPass { shadow, depth, opaque, outline, transparent };

struct DrawBatch {
  std::uint32_t first = 0;  // a run of BatchPlan::order
  std::uint32_t count = 0;
};

struct BatchPlan {
  std::vector<std::uint32_t> order;  // indices into the frame's items, batch after batch
  std::vector<DrawBatch> batches;
  void clear() {
    order.clear();
    batches.clear();
  }
};

// The clip volume of a view-projection (-w..w on every axis, as GL's): what lies wholly outside
// is left out before any of its vertices is shaded.
class Frustum {
 public:
  explicit Frustum(const Mat4& viewProj);
  // Whether a sphere lies wholly outside (a sphere that only touches the volume is kept).
  bool outside(const Vec3& centre, float radius) const;
  // A sphere around a mesh's bounding sphere placed by `model`.
  static void place(const Mat4& model, const Vec3& centre, float radius, Vec3& worldCentre, float& worldRadius);

 private:
  Vec4 planes_[6];  // a point p is inside when dot(plane, (p, 1)) >= 0 for all six
};

// How many pixels a sphere's radius spans on the screen of a camera, judged at its centre's
// depth; one that reaches behind the eye spans more than any screen.
class ScreenSize {
 public:
  ScreenSize(const Mat4& projection, const Mat4& viewProj, float viewportHeight);
  float pixels(const Vec3& centre, float radius) const;

 private:
  Vec4 w_;  // the row of viewProj that gives clip w
  float scale_;
};

// The tessellation a capsule or ball is drawn with, from `slices` (the slice counts of the
// levels, coarse to fine): the coarsest whose facets stray at most half a pixel from the round
// outline at `pixels` of radius (a ring of n slices strays r (1 - cos(pi / n))), at most level
// `finest`.
int capsuleLevel(float pixels, const std::vector<int>& slices, int finest);

// Whether the pass draws the item at all.
bool drawnIn(const DrawItem& item, DrawPass pass);
// Whether two items of the pass can share one instanced draw.
bool sameBatch(const DrawItem& a, const DrawItem& b, DrawPass pass);
// The batches of one pass over `items` (transparent ones sorted far to near first).
void planBatches(const std::vector<DrawItem>& items, DrawPass pass, BatchPlan& out);

// ---- the UI batch
// Neighbouring UI commands drawn as one: their indices follow on, their clip agrees, and they
// sample one texture. A command without a texture (plain colour) joins any texture's run, and
// how each command samples (colour times texture, coverage, distance field) travels with its
// vertices, so only the texture and the clip end a run.
struct UiRun {
  TextureId texture = 0;  // 0: none of its commands samples a texture
  Vec4 clip{0};
  std::uint32_t firstIndex = 0, indexCount = 0;
  std::uint32_t firstCommand = 0, commandCount = 0;
};
// `hasTexture` tells whether a command's texture exists (one that does not draws untextured).
void planUiRuns(const UiBatch& batch, const std::function<bool(TextureId)>& hasTexture, std::vector<UiRun>& out);

}  // namespace engine
