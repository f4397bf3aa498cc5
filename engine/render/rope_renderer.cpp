// The rope tube, rebuilt from its points every frame it is drawn.
#include "engine/render/rope_renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace engine {

// Draws a rope as a mesh that collect() rebuilds: currentPoints() gives the line, drawnPoints()
// bends it by the sag of the moment, and the section's ring is swept along it as one tube or a
// braid, with beads at the ends if asked for. everyFrame() runs the look's clock and measures the
// starting length as soon as there are two points; sagAt() and tightnessAt() turn those into sag
// and width. Both values last until restartLook() clears them.
void RopeSection::loaded() {
  if (!vertices.empty() && vertices.size() < 3) {
    Log::error("rope section '" + name + "': needs at least 3 vertices, using a circle of " +
               std::to_string(std::max(3, segments)));
    vertices.clear();
  }
  if (vertices.empty()) vertices = circle(segments)->vertices;
}

std::shared_ptr<RopeSection> RopeSection::circle(int segments) {
  auto s = std::make_shared<RopeSection>();
  s->segments = std::max(3, segments);
  for (int i = 0; i < s->segments; ++i) {
    // The angle stops one step short of a full turn, so the first vertex is not repeated: 4
    // segments give 0, 90, 180 and 270 degrees.
    float t = 6.2831853f * float(i) / float(s->segments);
    s->vertices.push_back({std::cos(t), std::sin(t)});
  }
  return s;
}

void RopeExtrudedRenderer::describe(Fields& f) {
  Renderer::describe(f);
  f("section", section);
  f("thickness", thickness);
  f("points", points);
  f("strands", strands);
  f("braidTurns", braidTurns);
  f("knots", knots);
  f("knotSize", knotSize);
  f("slackDepth", slackDepth);
  f("slackHold", slackHold);
  f("snapFrequency", snapFrequency);
  f("snapDamping", snapDamping);
  f("minTightness", minTightness);
}

namespace {
float lengthOf(const std::vector<Vec3>& p) {
  float len = 0;
  for (std::size_t i = 1; i < p.size(); ++i) len += glm::distance(p[i], p[i - 1]);
  return len;
}
}  // namespace

void RopeExtrudedRenderer::restartLook() {
  age_ = 0;
  // Below zero means not measured yet; everyFrame() then takes the length from the points it
  // finds.
  startLength_ = -1;
}

void RopeExtrudedRenderer::everyFrame() {
  if (startLength_ < 0 && currentPoints().size() >= 2) startLength_ = lengthOf(currentPoints());
  age_ += world().time().deltaTime;
}

float RopeExtrudedRenderer::sagAt(float age) const {
  if (!(slackDepth > 0)) return 0;
  if (age <= slackHold) return slackDepth;
  float t = age - slackHold;
  // At the end of the hold t is 0 and both factors are 1, so the wobble starts from slackDepth
  // without a jump. With the default 2.6 wobbles a second, the rope first crosses the straight
  // line about 0.096 seconds later.
  return slackDepth * std::exp(-snapDamping * t) * std::cos(6.2831853f * snapFrequency * t);
}

float RopeExtrudedRenderer::tightnessAt(float length, float startLength) const {
  if (!(startLength > 1e-4f) || !(length >= 0)) return 1;
  // A rope at 0.64 of its starting length gets 0.8 of its width; at a quarter the root is 0.5,
  // which the default minTightness lifts to 0.6. The upper bound keeps a stretched rope from
  // growing fatter.
  return std::clamp(std::sqrt(length / startLength), std::clamp(minTightness, 0.f, 1.f), 1.f);
}

std::vector<Vec3> RopeExtrudedRenderer::drawnPoints() const {
  std::vector<Vec3> p = currentPoints();
  float start = startLength_ >= 0 ? startLength_ : lengthOf(p);
  float sag = sagAt(age_) * start;
  if (p.size() < 2 || std::abs(sag) < 1e-5f) return p;
  // A parabola along the rope's length, deepest in the middle, pulling the line down.
  float total = lengthOf(p), travelled = 0;
  if (!(total > 1e-5f)) return p;
  for (std::size_t i = 1; i + 1 < p.size(); ++i) {
    // Measured on the untouched points: p[i - 1] has already been lowered, and its distances would
    // no longer add up to total.
    travelled += glm::distance(currentPoints()[i], currentPoints()[i - 1]);
    float s = travelled / total;
    // The factor 4s(1 - s) is 0 at the ends, 0.75 at a quarter and 1 in the middle.
    p[i].y -= sag * 4.f * s * (1.f - s);
  }
  return p;
}

void RopeExtrudedRenderer::whenCreated() {
  if (!section) {
    section = world().resources().load<RopeSection>("DefaultRopeSection");
    if (!section) section = RopeSection::circle(8);
  }
}

const std::vector<Vec3>& RopeExtrudedRenderer::currentPoints() const {
  if (pointSource)
    if (const std::vector<Vec3>* p = pointSource()) return *p;
  return points;
}

void RopeExtrudedRenderer::collect(FrameBuilder& b) {
  MeshData& m = mesh_.data;
  m.clear();
  static const std::vector<Vec2> fallback = RopeSection::circle(8)->vertices;
  const std::vector<Vec2>& ring = section ? section->vertices : fallback;
  std::vector<Vec3> drawn = drawnPoints();
  float start = startLength_ >= 0 ? startLength_ : lengthOf(drawn);
  // Uses the points without sag, so that the wobble does not make the width pulse.
  float tight = tightnessAt(lengthOf(currentPoints()), start);
  float radius = thickness * tight;
  if (strands <= 1) {
    shapes::appendTube(m, drawn, ring, radius, Color::white());
  } else {
    // Light and dark strands in turn; a tighter rope twists tighter.
    static const std::vector<Color> shades{Color(1, 1, 1), Color(0.78f, 0.76f, 0.74f), Color(0.9f, 0.89f, 0.87f)};
    // The low tier samples the line less densely: the twist stays round at eight samples a turn.
    shapes::appendBraid(m, drawn, ring, radius, strands, braidTurns / tight, shades, b.lowDetail ? 1.5f : 0.6f);
  }
  if (knots && drawn.size() >= 2 && !m.indices.empty()) {
    // A knot: a fat bead with a smaller one towards the rope.
    float k = thickness * std::max(1.f, knotSize);
    for (int end = 0; end < 2; ++end) {
      const Vec3& at = end == 0 ? drawn.front() : drawn.back();
      const Vec3& next = end == 0 ? drawn[1] : drawn[drawn.size() - 2];
      Vec3 inward = safeNormalize(next - at);
      shapes::appendSphere(m, at, k, Color(0.86f, 0.84f, 0.8f), 12, 8);
      // The small bead reaches from 0.23 to 1.67 knot radii from the rope's end, so it overlaps
      // the big one.
      shapes::appendSphere(m, at + inward * k * 0.95f, k * 0.72f, Color(0.95f, 0.94f, 0.92f), 10, 6);
    }
  }
  if (m.indices.empty()) return;
  // The points are already in world space, hence the identity matrix.
  DrawItem item = b.itemFor(material_.get(), mesh_.upload(b), Mat4(1));
  item.castShadows = castShadows;
  item.receiveShadows = receiveShadows;
  b.frame.items.push_back(item);
}

Vec3 RopeExtrudedRenderer::center() const {
  const auto& p = currentPoints();
  if (p.empty()) return transform().position();
  return (p.front() + p.back()) * 0.5f;
}

}  // namespace engine
