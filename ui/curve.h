// A keyframed curve of one value over time: keys added by time and value get automatically
// smoothed tangents (the slope between their neighbours; flat at the ends and at a key above
// or below both its neighbours, so a keyed peak is the curve's peak), segments are cubic
// Hermite pieces, and outside the key range the end keys' values hold.
#pragma once

#include <vector>

#include "engine/core/fields.h"

namespace StandardAssets {

struct CurveKey {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;
  void describe(engine::Fields& f) {
    f("time", time);
    f("value", value);
    f("inTangent", inTangent);
    f("outTangent", outTangent);
  }
};

class AnimationCurve {
 public:
  std::vector<CurveKey> keys;  // by rising time

  // Adds a key (replacing one at the same time) and smooths the tangents around it.
  void AddKey(float time, float value);
  void RemoveKey(int index);
  void Clear() { keys.clear(); }
  int length() const { return int(keys.size()); }
  float Evaluate(float time) const;
  void describe(engine::Fields& f) { f("keys", keys); }

 private:
  void SmoothTangents(int index);
};

}  // namespace StandardAssets
