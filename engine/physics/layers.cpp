// Layer collision matrix and its asset form.
#include "engine/physics/layers.h"

#include "engine/core/fields.h"

namespace engine {

namespace {
// Stores one 32-bit mask per layer, where bit b of mask a is set while the two collide. Changes
// write both masks, which keeps the matrix symmetric, and raise the revision.
bool validLayer(int l) { return l >= 0 && l < kLayerCount; }
}  // namespace

void LayerCollisionMatrix::setCollision(int a, int b, bool collide) {
  if (!validLayer(a) || !validLayer(b)) return;
  if (collide) {
    // Ignoring 9 and 10 clears bit 10 of mask 9 and bit 9 of mask 10.
    masks_[a] |= 1u << b;
    masks_[b] |= 1u << a;
  } else {
    masks_[a] &= ~(1u << b);
    masks_[b] &= ~(1u << a);
  }
  ++revision_;
}

bool LayerCollisionMatrix::collides(int a, int b) const {
  if (!validLayer(a) || !validLayer(b)) return false;
  return (masks_[a] >> b) & 1u;
}

std::uint32_t LayerCollisionMatrix::maskOf(int layer) const {
  return validLayer(layer) ? masks_[layer] : 0u;
}

std::vector<std::vector<int>> LayerCollisionMatrix::ignoredPairs() const {
  std::vector<std::vector<int>> out;
  for (int a = 0; a < kLayerCount; ++a)
    for (int b = a; b < kLayerCount; ++b)
      if (!collides(a, b)) out.push_back({a, b});
  return out;
}

int LayerCollisionMatrix::setIgnoredPairs(const std::vector<std::vector<int>>& pairs) {
  masks_.fill(kAllLayers);
  int bad = 0;
  for (const auto& p : pairs) {
    // The size is tested before the elements are read; [3] and [5, 40] would both count as bad.
    if (p.size() != 2 || !validLayer(p[0]) || !validLayer(p[1])) {
      ++bad;
      continue;
    }
    setCollision(p[0], p[1], false);
  }
  ++revision_;
  return bad;
}

void PhysicsLayers::describe(Fields& f) { f("ignoredPairs", ignoredPairs); }

}  // namespace engine
