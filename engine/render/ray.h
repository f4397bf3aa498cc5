// A ray: an origin and a unit direction, as cameras make them for picking.
#pragma once

#include "engine/core/math.h"

namespace engine {

struct Ray {
  Vec3 origin{0};
  Vec3 direction{0, 0, 1};
  Vec3 getPoint(float distance) const { return origin + direction * distance; }
};

}  // namespace engine
