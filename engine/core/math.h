// Math types and the world's conventions, over GLM.
//
// Axes: +x right, +y up, +z forward (a left-handed frame). Angles are in degrees.
// Euler angles turn about z first, then x, then y. Quaternions are stored (x, y, z, w);
// build them with quatXYZW() so that the argument order never depends on GLM's.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

namespace engine {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

// Colour as four floats r, g, b, a in 0..1.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
  Vec4 vec() const { return {r, g, b, a}; }
  bool operator==(const Color&) const = default;
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
};
Color lerp(const Color& a, const Color& b, float t);

namespace axis {
inline constexpr Vec3 right{1, 0, 0};
inline constexpr Vec3 up{0, 1, 0};
inline constexpr Vec3 forward{0, 0, 1};
}  // namespace axis

// Squared tolerance under which two vectors count as equal.
inline constexpr float kVectorEqualitySq = 9.9999994e-11f;

inline Quat quatXYZW(float x, float y, float z, float w) {
  Quat q;
  q.x = x; q.y = y; q.z = z; q.w = w;
  return q;
}
inline Quat identityRotation() { return quatXYZW(0, 0, 0, 1); }

// Rotation by `degrees` about `axis` (need not be normalised; zero axis gives identity).
Quat angleAxis(float degrees, const Vec3& axis);
// Euler angles in degrees, applied z first, then x, then y.
Quat euler(const Vec3& degrees);
inline Quat euler(float x, float y, float z) { return euler(Vec3(x, y, z)); }
// The Euler angles (each in 0..360) that euler() turns back into `q`.
Vec3 eulerAngles(const Quat& q);
// Turns +z onto `forward`, keeping +y as close to `up` as possible. A zero forward gives identity.
Quat lookRotation(const Vec3& forward, const Vec3& up = axis::up);
// The shortest rotation that turns direction `from` onto direction `to`.
Quat fromToRotation(const Vec3& from, const Vec3& to);
// Angle between two rotations in degrees.
float angleBetween(const Quat& a, const Quat& b);
Quat rotateTowards(const Quat& from, const Quat& to, float maxDegrees);

float lerp(float a, float b, float t);          // t clamped to 0..1
float lerpUnclamped(float a, float b, float t);
Vec3 lerp(const Vec3& a, const Vec3& b, float t);  // t clamped
Quat nlerp(const Quat& a, const Quat& b, float t);  // normalised lerp along the short way, t clamped
Quat slerp(const Quat& a, const Quat& b, float t);  // t clamped
float moveTowards(float current, float target, float maxDelta);
Vec3 moveTowards(const Vec3& current, const Vec3& target, float maxDistance);
float clamp01(float v);
float inverseLerp(float a, float b, float v);
float smoothStep(float from, float to, float t);
float deltaAngle(float current, float target);  // shortest signed difference in degrees

// Equal within the squared tolerance kVectorEqualitySq.
bool approximately(const Vec3& a, const Vec3& b);
bool approximately(float a, float b);

Vec3 safeNormalize(const Vec3& v);  // zero stays zero
float signedAngle(const Vec3& from, const Vec3& to, const Vec3& axis);  // degrees
Vec3 projectOnPlane(const Vec3& v, const Vec3& normal);

// Translation, rotation and scale into one local-to-parent matrix.
inline Mat4 trsMatrix(const Vec3& t, const Quat& r, const Vec3& s) {
  Mat4 m = glm::mat4_cast(r);
  m[0] *= s.x;
  m[1] *= s.y;
  m[2] *= s.z;
  m[3] = Vec4(t, 1.f);
  return m;
}

}  // namespace engine
