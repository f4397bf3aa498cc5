// What a component learns of a new physical contact.
#pragma once

#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class SceneObject;

struct ContactPoint {
  Vec3 point;
  Vec3 normal;  // pointing from the other body towards this one
  float separation = 0;
};

struct Contact {
  Ref<SceneObject> other;  // the scene object that owns the other body
  std::vector<ContactPoint> points;
  Vec3 relativeVelocity{0};
};

}  // namespace engine
