// Physics layers: which of the 32 object layers collide with which.
//
// The matrix is symmetric and starts with every pair colliding. It is set from code
// (PhysicsWorld::layers()) or from data: a `PhysicsLayers` asset or a `PhysicsSettings`
// component in a scene, both listing the pairs that do not collide:
//
//   { "type": "PhysicsLayers", "ignoredPairs": [[9, 10], [7, 10]] }
//
// Depends on engine/core (fields, assets) only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/resources.h"

namespace engine {

class Fields;

inline constexpr int kLayerCount = 32;
inline constexpr std::uint32_t kAllLayers = 0xFFFFFFFFu;
// The layer that ray casts skip unless their mask names it.
inline constexpr int kIgnoreRaycastLayer = 2;
inline constexpr std::uint32_t kDefaultRaycastLayers = ~(1u << kIgnoreRaycastLayer);

class LayerCollisionMatrix {
 public:
  LayerCollisionMatrix() { masks_.fill(kAllLayers); }

  // Layers outside 0..31 are ignored by the setter and collide with nothing in the query.
  void setCollision(int layerA, int layerB, bool collide);
  bool collides(int layerA, int layerB) const;
  // The layers that `layer` collides with, one bit per layer.
  std::uint32_t maskOf(int layer) const;
  void collideAll() { masks_.fill(kAllLayers); ++revision_; }
  // Pairs that do not collide, each (a, b) with a <= b.
  std::vector<std::vector<int>> ignoredPairs() const;
  // Resets to all-colliding, then switches off the listed pairs. Malformed pairs (not two
  // numbers in 0..31) are skipped; their count is returned.
  int setIgnoredPairs(const std::vector<std::vector<int>>& pairs);

  // Rises on every change, so that users can refresh cached filters.
  std::uint64_t revision() const { return revision_; }
  bool operator==(const LayerCollisionMatrix& o) const { return masks_ == o.masks_; }

 private:
  std::array<std::uint32_t, kLayerCount> masks_{};
  std::uint64_t revision_ = 0;
};

// Asset form of the matrix.
class PhysicsLayers : public Asset {
  KM_ASSET(PhysicsLayers)
 public:
  std::vector<std::vector<int>> ignoredPairs;
  void describe(Fields& f) override;
};

}  // namespace engine
