// Keyframed curves. See curve.h.
#include "ui/curve.h"

#include <algorithm>

namespace StandardAssets {

// Keeps a list of keys sorted by time and interpolates between them. Adding or removing a key
// recomputes the tangents next to the change, and Evaluate then only reads them. Both searches are
// binary, so code that edits the public key list directly must keep it sorted and set the tangents
// itself.
void AnimationCurve::AddKey(float time, float value) {
  auto it = std::lower_bound(keys.begin(), keys.end(), time,
                             [](const CurveKey& k, float t) { return k.time < t; });
  int index = int(it - keys.begin());
  if (it != keys.end() && it->time == time)
    it->value = value;
  else
    keys.insert(it, CurveKey{time, value, 0, 0});
  // A tangent depends on the keys on either side, so the new key and both its neighbours are
  // redone.
  for (int i = std::max(0, index - 1); i <= std::min(int(keys.size()) - 1, index + 1); ++i) SmoothTangents(i);
}

void AnimationCurve::RemoveKey(int index) {
  if (index < 0 || index >= int(keys.size())) return;
  keys.erase(keys.begin() + index);
  // After the erase, `index` is the key that followed the removed one; it and the key before it
  // have a new neighbour. With no keys left the loop does not run.
  for (int i = std::max(0, index - 1); i <= std::min(int(keys.size()) - 1, index); ++i) SmoothTangents(i);
}

void AnimationCurve::SmoothTangents(int i) {
  CurveKey& k = keys[std::size_t(i)];
  if (i == 0 || i == int(keys.size()) - 1) {
    k.inTangent = k.outTangent = 0;
    return;
  }
  const CurveKey& a = keys[std::size_t(i - 1)];
  const CurveKey& b = keys[std::size_t(i + 1)];
  // A key above or below both neighbours is a peak or a dip: a flat tangent makes it the
  // curve's extreme there, so a pop keyed to 1.1 peaks at 1.1 instead of overshooting it.
  if ((k.value - a.value) * (k.value - b.value) > 0) {
    k.inTangent = k.outTangent = 0;
    return;
  }
  float slope = b.time > a.time ? (b.value - a.value) / (b.time - a.time) : 0.f;
  k.inTangent = k.outTangent = slope;
}

float AnimationCurve::Evaluate(float time) const {
  if (keys.empty()) return 0;
  // These two returns also guarantee that the search below finds a key with another one before it.
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  auto it = std::upper_bound(keys.begin(), keys.end(), time,
                             [](float t, const CurveKey& k) { return t < k.time; });
  const CurveKey& b = *it;
  const CurveKey& a = *(it - 1);
  float dt = b.time - a.time;
  if (dt <= 0) return b.value;
  float s = (time - a.time) / dt;
  float s2 = s * s, s3 = s2 * s;
  float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
  // Tangents are slopes per unit of time while s runs from 0 to 1, hence the factor dt. With flat
  // keys (0, 0) and (1, 1), time 0.25 gives 0.15625.
  return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

}  // namespace StandardAssets
