// A seedable random source; every random choice of the game goes through one of these so that
// a run with --seed is reproducible.
#pragma once

#include <cstdint>
#include <random>

#include "engine/core/math.h"

namespace engine {

class Random {
 public:
  explicit Random(std::uint64_t seed = 5489u) : gen_(seed) {}
  void seed(std::uint64_t s) { gen_.seed(s); }

  // Integer in [min, maxExclusive); min when the range is empty.
  int range(int min, int maxExclusive);
  // Float in [min, max].
  float range(float min, float max);
  float value();  // in [0, 1]
  Vec3 insideUnitSphere();
  Vec2 insideUnitCircle();
  Vec3 onUnitSphere();
  bool chance(float probability);

 private:
  std::mt19937_64 gen_;
};

}  // namespace engine
