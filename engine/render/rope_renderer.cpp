// The rope tube, rebuilt from its points every frame it is drawn.
#include "engine/render/rope_renderer.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace engine {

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
  shapes::appendTube(m, currentPoints(), ring, thickness, Color::white());
  if (m.indices.empty()) return;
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
