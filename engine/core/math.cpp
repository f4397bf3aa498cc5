// The world's math conventions; see math.h.
#include "engine/core/math.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Implements the rotation, interpolation and vector helpers declared in the header, taking and
// returning degrees and converting to radians only around trigonometric calls. The rotation
// builders share angleAxis(), quatXYZW() and safeNormalize(), and return identity for directions
// too short to use. Most interpolation passes through clamp01(), so a factor outside 0..1 stops at
// an endpoint.
constexpr float kDeg = 3.14159265358979f / 180.f;
constexpr float kRad = 180.f / 3.14159265358979f;
}  // namespace

Color lerp(const Color& a, const Color& b, float t) {
  t = clamp01(t);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Quat angleAxis(float degrees, const Vec3& axisIn) {
  float len = glm::length(axisIn);
  if (len < 1e-9f) return identityRotation();
  return glm::angleAxis(degrees * kDeg, axisIn / len);
}

Quat euler(const Vec3& d) {
  // z first, then x, then y: q = qy * qx * qz.
  return angleAxis(d.y, axis::up) * angleAxis(d.x, axis::right) * angleAxis(d.z, axis::forward);
}

Vec3 eulerAngles(const Quat& qIn) {
  Quat q = glm::normalize(qIn);
  // Rotation matrix of q = Ry * Rx * Rz; m[col][row].
  glm::mat3 m = glm::mat3_cast(q);
  float sx = -m[2][1];  // row 1, column 2
  // Rounding can push the sine just past 1, where asin would give NaN.
  sx = std::clamp(sx, -1.f, 1.f);
  float x = std::asin(sx);
  float y, z;
  if (std::abs(sx) < 0.9999f) {
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {  // gimbal lock: fold z into y
    // With x at 90 or -90 degrees, y and z turn about the same line and only their combination can
    // be recovered: x 90, y 30, z 10 comes back as y 20, z 0.
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0;
  }
  auto wrap = [](float deg) {
    deg = std::fmod(deg, 360.f);
    if (deg < 0) deg += 360.f;
    // A tiny negative angle plus 360 rounds to about 360, so values this close to a full turn
    // become 0.
    if (deg >= 360.f - 1e-4f) deg = 0;
    return deg;
  };
  return {wrap(x * kRad), wrap(y * kRad), wrap(z * kRad)};
}

Quat lookRotation(const Vec3& forwardIn, const Vec3& upIn) {
  float len = glm::length(forwardIn);
  if (len < 1e-9f) return identityRotation();
  Vec3 f = forwardIn / len;
  Vec3 r = glm::cross(upIn, f);
  // A zero up vector also ends here, as its cross product is zero too.
  if (glm::length(r) < 1e-6f) {
    // Up parallel to forward: any right vector will do; pick one perpendicular to f.
    r = glm::cross(std::abs(f.y) < 0.99f ? axis::up : axis::forward, f);
  }
  r = glm::normalize(r);
  Vec3 u = glm::cross(f, r);
  glm::mat3 m(r, u, f);  // columns: right, up, forward
  return glm::normalize(glm::quat_cast(m));
}

Quat fromToRotation(const Vec3& from, const Vec3& to) {
  Vec3 a = safeNormalize(from), b = safeNormalize(to);
  // Normalised vectors have length 1 or 0, so 0.5 separates usable directions from zero ones.
  if (glm::length(a) < 0.5f || glm::length(b) < 0.5f) return identityRotation();
  float d = glm::dot(a, b);
  if (d > 0.999999f) return identityRotation();
  // For opposite directions the cross product and 1 + d both vanish, leaving nothing to normalise;
  // a half turn about any perpendicular axis serves instead.
  if (d < -0.999999f) {
    Vec3 ortho = glm::cross(axis::right, a);
    if (glm::length(ortho) < 1e-6f) ortho = glm::cross(axis::up, a);
    return angleAxis(180.f, ortho);
  }
  Vec3 c = glm::cross(a, b);
  // Normalising this gives the half-angle quaternion without trigonometry: at 90 degrees both the
  // axis part and w have length 1, and each becomes 0.707, the sine and cosine of 45.
  Quat q = quatXYZW(c.x, c.y, c.z, 1.f + d);
  return glm::normalize(q);
}

float angleBetween(const Quat& a, const Quat& b) {
  // q and -q are the same rotation, so the sign of the dot product is dropped.
  float d = std::min(std::abs(glm::dot(a, b)), 1.f);
  return d > 1.f - 1e-6f ? 0.f : 2.f * std::acos(d) * kRad;
}

Quat rotateTowards(const Quat& from, const Quat& to, float maxDegrees) {
  float angle = angleBetween(from, to);
  // Also avoids dividing by zero below. Otherwise the step is a fraction of the angle: 30 of 90
  // degrees gives t = 1/3.
  if (angle == 0.f) return to;
  return slerp(from, to, std::min(1.f, maxDegrees / angle));
}

float clamp01(float v) { return std::clamp(v, 0.f, 1.f); }
float lerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
float lerp(float a, float b, float t) { return a + (b - a) * clamp01(t); }
Vec3 lerp(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * clamp01(t); }

Quat nlerp(const Quat& a, const Quat& bIn, float t) {
  t = clamp01(t);
  // Flipping the sign keeps the rotation but makes the blend take the shorter way round.
  Quat b = glm::dot(a, bIn) < 0 ? -bIn : bIn;
  Quat q = quatXYZW(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                    a.w + (b.w - a.w) * t);
  return glm::normalize(q);
}

Quat slerp(const Quat& a, const Quat& b, float t) { return glm::normalize(glm::slerp(a, b, clamp01(t))); }

float moveTowards(float current, float target, float maxDelta) {
  if (std::abs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}

Vec3 moveTowards(const Vec3& current, const Vec3& target, float maxDistance) {
  Vec3 d = target - current;
  float dist = glm::length(d);
  // Returning the target itself prevents overshoot, and the zero test keeps a negative maxDistance
  // from causing a division by zero.
  if (dist <= maxDistance || dist == 0.f) return target;
  return current + d / dist * maxDistance;
}

float inverseLerp(float a, float b, float v) { return a == b ? 0.f : clamp01((v - a) / (b - a)); }

float smoothStep(float from, float to, float t) {
  t = clamp01(t);
  t = -2.f * t * t * t + 3.f * t * t;
  return to * t + from * (1.f - t);
}

float deltaAngle(float current, float target) {
  float d = std::fmod(target - current, 360.f);
  if (d < 0) d += 360.f;
  // The result lies above -180 and up to 180: 350 to 10 gives 20, and 10 to 350 gives 340, then
  // -20.
  if (d > 180.f) d -= 360.f;
  return d;
}

bool approximately(const Vec3& a, const Vec3& b) {
  Vec3 d = a - b;
  return glm::dot(d, d) < kVectorEqualitySq;
}

bool approximately(float a, float b) {
  // The tolerance grows with the larger magnitude, but never falls below 8e-6, which governs up to
  // magnitude 8.
  return std::abs(b - a) < std::max(1e-6f * std::max(std::abs(a), std::abs(b)), 1e-6f * 8.f);
}

Vec3 safeNormalize(const Vec3& v) {
  float len = glm::length(v);
  return len > 1e-5f ? v / len : Vec3(0);
}

float signedAngle(const Vec3& from, const Vec3& to, const Vec3& ax) {
  Vec3 a = safeNormalize(from), b = safeNormalize(to);
  float unsignedDeg = std::acos(std::clamp(glm::dot(a, b), -1.f, 1.f)) * kRad;
  float s = glm::dot(ax, glm::cross(a, b));
  // The sign follows the side of ax the cross product falls on; a zero product counts as positive.
  return s < 0 ? -unsignedDeg : unsignedDeg;
}

Vec3 projectOnPlane(const Vec3& v, const Vec3& normal) {
  float sq = glm::dot(normal, normal);
  if (sq < 1e-12f) return v;
  // Dividing by the squared length means the normal need not be unit length.
  return v - normal * (glm::dot(v, normal) / sq);
}

}  // namespace engine
