// The seedable random source; see random.h.
#include "engine/core/random.h"

#include <cmath>

namespace engine {

// Draws go through the two range overloads, which advance one shared generator, so the number and
// order of calls decide what a given seed yields.
int Random::range(int min, int maxExclusive) {
  // An empty or reversed range leaves the generator where it was.
  if (maxExclusive <= min) return min;
  std::uniform_int_distribution<int> d(min, maxExclusive - 1);
  return d(gen_);
}

float Random::range(float min, float max) {
  if (max <= min) return min;
  std::uniform_real_distribution<float> d(min, max);
  return d(gen_);
}

float Random::value() { return range(0.f, 1.f); }

Vec3 Random::insideUnitSphere() {
  // Rejection sampling keeps the density uniform over the ball.
  for (;;) {
    Vec3 p(range(-1.f, 1.f), range(-1.f, 1.f), range(-1.f, 1.f));
    if (glm::dot(p, p) <= 1.f) return p;
  }
}

Vec2 Random::insideUnitCircle() {
  for (;;) {
    Vec2 p(range(-1.f, 1.f), range(-1.f, 1.f));
    if (glm::dot(p, p) <= 1.f) return p;
  }
}

Vec3 Random::onUnitSphere() {
  for (;;) {
    Vec3 p = insideUnitSphere();
    float len = glm::length(p);
    // Points very near the centre are drawn again, since dividing by a zero length would give NaN.
    if (len > 1e-3f) return p / len;
  }
}

// A probability of 0 or less never succeeds, since value() is not negative.
bool Random::chance(float probability) { return value() < probability; }

}  // namespace engine
