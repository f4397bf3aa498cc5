// The game's physics layers, the one place their numbers are written: code uses these
// constants, and files name the layers ("layer": "Stickmen"), which registerGameplay gives
// these numbers.
#pragma once

#include <cstdint>

#include "engine/core/layer_names.h"
#include "engine/core/world.h"

namespace gameplay {

inline constexpr int kStickmanLayer = 3;      // "Stickmen": stickmen that can be aimed at
inline constexpr int kCrateLayer = 7;         // "Crates"
inline constexpr int kTiedLayer = 9;          // "TiedStickmen": tied, no longer aimable
inline constexpr int kAimColliderLayer = 10;  // "AimColliders": the camera snap's targets
inline constexpr std::uint32_t kStickmanMask = 1u << kStickmanLayer;        // 8
inline constexpr std::uint32_t kCrateMask = 1u << kCrateLayer;              // 128
inline constexpr std::uint32_t kAimColliderMask = 1u << kAimColliderLayer;  // 1024

inline void nameLayers(engine::World& world) {
  engine::nameLayer(world, "Stickmen", kStickmanLayer);
  engine::nameLayer(world, "Crates", kCrateLayer);
  engine::nameLayer(world, "TiedStickmen", kTiedLayer);
  engine::nameLayer(world, "AimColliders", kAimColliderLayer);
}

}  // namespace gameplay
