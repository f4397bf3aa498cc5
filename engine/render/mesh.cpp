// Mesh upload and the procedural shapes.
#include "engine/render/mesh.h"

#include <algorithm>
#include <cmath>

namespace engine {

void Mesh::recalculateBounds() {
  if (data.vertices.empty()) {
    boundsMin = boundsMax = Vec3(0);
    return;
  }
  // Starting from a real vertex rather than zero keeps the box of a mesh far from the origin from
  // stretching back to it.
  boundsMin = boundsMax = data.vertices[0].position;
  for (const MeshVertex& v : data.vertices) {
    boundsMin = glm::min(boundsMin, v.position);
    boundsMax = glm::max(boundsMax, v.position);
  }
}

// Creates, refreshes or just returns the device copy. The versions start at 1 and 0 and are equal
// after the first upload; markChanged() makes version_ 2, and the next call sends the data once
// more. Edits to data without markChanged() go unnoticed here.
MeshId Mesh::upload(RenderDevice& device, std::uint32_t deviceGeneration) {
  // An id from another device generation means nothing to this device, so the mesh is created anew
  // rather than updated.
  if (id_ == 0 || generation_ != deviceGeneration) {
    id_ = device.createMesh(data, false);
    generation_ = deviceGeneration;
    uploadedVersion_ = version_;
  } else if (uploadedVersion_ != version_) {
    device.updateMesh(id_, data);
    uploadedVersion_ = version_;
  }
  return id_;
}

namespace {

constexpr float kPi = 3.14159265358979f;

// Adds a triangle wound so that it faces the way its vertices' normals point.
void addTriangle(MeshData& m, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const auto& va = m.vertices[a];
  const auto& vb = m.vertices[b];
  const auto& vc = m.vertices[c];
  Vec3 n = glm::cross(vb.position - va.position, vc.position - va.position);
  // The sum of the three normals stands for the outward side, so callers may pass corners in
  // either order. Triangles without area, as at a sphere's poles, give a zero product and keep
  // their order.
  if (glm::dot(n, va.normal + vb.normal + vc.normal) < 0) std::swap(b, c);
  m.indices.insert(m.indices.end(), {a, b, c});
}

std::uint32_t addVertex(MeshData& m, const Vec3& p, const Vec3& n, const Vec2& uv, Color c) {
  m.vertices.push_back({p, n, uv, c});
  return std::uint32_t(m.vertices.size() - 1);
}

// A grid of (cols + 1) x (rows + 1) vertices made into triangles.
void addGrid(MeshData& m, std::uint32_t first, int cols, int rows) {
  // Expects the vertices row by row from `first`, cols + 1 in each. With first 0 and cols 2, the
  // cell at r 1, c 0 has corners 3, 4, 6 and 7.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      std::uint32_t i0 = first + r * (cols + 1) + c, i1 = i0 + 1;
      std::uint32_t i2 = i0 + (cols + 1), i3 = i2 + 1;
      addTriangle(m, i0, i2, i1);
      addTriangle(m, i1, i2, i3);
    }
}

// Two perpendicular unit vectors across direction d.
void basisAcross(const Vec3& d, Vec3& u, Vec3& v) {
  // d must have unit length. Close to vertical, the y axis would be nearly parallel to d and the
  // cross product would shrink towards zero, so the x axis helps instead.
  Vec3 helper = std::fabs(d.y) < 0.95f ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
  u = glm::normalize(glm::cross(helper, d));
  v = glm::cross(d, u);
}

// A capsule from a to b (cap centres), built as rings: half sphere, body, half sphere.
void capsuleRings(MeshData& m, const Vec3& a, const Vec3& b, float radius, Color color, int slices,
                  int stacks) {
  Vec3 axisDir = b - a;
  float len = glm::length(axisDir);
  // Coinciding centres leave no axis; any direction will do then, as the result is a sphere.
  Vec3 d = len > 1e-6f ? axisDir / len : Vec3(0, 1, 0);
  Vec3 u, v;
  basisAcross(d, u, v);
  // Rings per half sphere, at least two. 16 stacks give half = 8, so the loop makes 18 rings with
  // 17 strips between them.
  int half = std::max(2, stacks / 2);
  auto first = std::uint32_t(m.vertices.size());
  int rows = 0;
  // From the pole at a's end up to b's pole: rings at polar angle phi in [0, pi].
  for (int i = 0; i <= 2 * half + 1; ++i) {
    float phi;
    Vec3 center;
    // Two rings lie at the equator angle: i = half around a and i = half + 1 around b. The strip
    // between them is the straight body.
    if (i <= half) {
      phi = kPi * 0.5f * float(i) / float(half);
      center = a;
    } else {
      phi = kPi * 0.5f + kPi * 0.5f * float(i - half - 1) / float(half);
      center = b;
    }
    // The minus sign starts the rings at the pole behind a, facing away from b.
    float along = -std::cos(phi), across = std::sin(phi);
    // The last vertex repeats the first one's position with texture u = 1, so the texture does not
    // run backwards across the seam.
    for (int s = 0; s <= slices; ++s) {
      float t = 2 * kPi * float(s) / float(slices);
      Vec3 n = d * along + (u * std::cos(t) + v * std::sin(t)) * across;
      addVertex(m, center + n * radius, n, {float(s) / float(slices), float(i) / float(2 * half + 1)},
                color);
    }
    ++rows;
  }
  addGrid(m, first, slices, rows - 1);
}

}  // namespace

namespace shapes {

std::shared_ptr<Mesh> box() {
  auto mesh = std::make_shared<Mesh>();
  MeshData& m = mesh->data;
  const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Vec3& n : normals) {
    // For n = (1, 0, 0) this gives u = (0, 0, -1) and v = (0, 1, 0). Each face has four vertices
    // of its own, which keeps the edges hard.
    Vec3 u, v;
    basisAcross(n, u, v);
    auto first = std::uint32_t(m.vertices.size());
    for (int j = 0; j <= 1; ++j)
      for (int i = 0; i <= 1; ++i)
        addVertex(m, n * 0.5f + u * (float(i) - 0.5f) + v * (float(j) - 0.5f), n, {float(i), float(j)},
                  Color::white());
    addGrid(m, first, 1, 1);
  }
  mesh->recalculateBounds();
  return mesh;
}

std::shared_ptr<Mesh> sphere(int slices, int stacks) {
  auto mesh = std::make_shared<Mesh>();
  appendSphere(mesh->data, Vec3(0), 0.5f, Color::white(), slices, stacks);
  mesh->recalculateBounds();
  return mesh;
}

std::shared_ptr<Mesh> capsule(int slices, int stacks) {
  auto mesh = std::make_shared<Mesh>();
  // Centres one unit apart plus a radius of 0.5 at both ends make the height of 2.
  capsuleRings(mesh->data, Vec3(0, -0.5f, 0), Vec3(0, 0.5f, 0), 0.5f, Color::white(), slices, stacks);
  mesh->recalculateBounds();
  return mesh;
}

std::shared_ptr<Mesh> cylinder(int slices) {
  auto mesh = std::make_shared<Mesh>();
  MeshData& m = mesh->data;
  // Side.
  auto first = std::uint32_t(m.vertices.size());
  for (int j = 0; j <= 1; ++j)
    for (int s = 0; s <= slices; ++s) {
      float t = 2 * kPi * float(s) / float(slices);
      Vec3 n(std::cos(t), 0, std::sin(t));
      addVertex(m, n * 0.5f + Vec3(0, j ? 1.f : -1.f, 0), n, {float(s) / float(slices), float(j)},
                Color::white());
    }
  addGrid(m, first, slices, 1);
  // Caps.
  for (int cap = 0; cap < 2; ++cap) {
    float y = cap ? 1.f : -1.f;
    Vec3 n(0, y, 0);
    // The caps do not share the side's rim vertices, because their normals point along y instead
    // of outwards.
    auto centre = addVertex(m, {0, y, 0}, n, {0.5f, 0.5f}, Color::white());
    for (int s = 0; s <= slices; ++s) {
      float t = 2 * kPi * float(s) / float(slices);
      addVertex(m, {0.5f * std::cos(t), y, 0.5f * std::sin(t)}, n,
                {0.5f + 0.5f * std::cos(t), 0.5f + 0.5f * std::sin(t)}, Color::white());
    }
    // Rim vertices follow the centre directly, so rim vertex s is centre + 1 + s. The repeated
    // last one closes the fan without wrapping the index.
    for (int s = 0; s < slices; ++s) addTriangle(m, centre, centre + 1 + s, centre + 2 + s);
  }
  mesh->recalculateBounds();
  return mesh;
}

std::shared_ptr<Mesh> plane(int subdivisions) {
  auto mesh = std::make_shared<Mesh>();
  MeshData& m = mesh->data;
  // At least one cell, as n is divided by below.
  int n = std::max(1, subdivisions);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      float x = -5.f + 10.f * float(i) / float(n), z = -5.f + 10.f * float(j) / float(n);
      addVertex(m, {x, 0, z}, {0, 1, 0}, {float(i) / float(n), float(j) / float(n)}, Color::white());
    }
  addGrid(m, 0, n, n);
  mesh->recalculateBounds();
  return mesh;
}

std::shared_ptr<Mesh> quad() {
  auto mesh = std::make_shared<Mesh>();
  MeshData& m = mesh->data;
  for (int j = 0; j <= 1; ++j)
    for (int i = 0; i <= 1; ++i)
      addVertex(m, {float(i) - 0.5f, float(j) - 0.5f, 0}, {0, 0, -1}, {float(i), float(j)}, Color::white());
  addGrid(m, 0, 1, 1);
  mesh->recalculateBounds();
  return mesh;
}

// Rings run from the bottom pole (j = 0) to the top. slices and stacks must be above zero, since
// both are divisors. Existing geometry in m stays as it is, because the grid is indexed from
// `first`.
void appendSphere(MeshData& m, const Vec3& center, float radius, Color color, int slices, int stacks) {
  auto first = std::uint32_t(m.vertices.size());
  for (int j = 0; j <= stacks; ++j) {
    float phi = kPi * float(j) / float(stacks);
    for (int s = 0; s <= slices; ++s) {
      float t = 2 * kPi * float(s) / float(slices);
      Vec3 n(std::sin(phi) * std::cos(t), -std::cos(phi), std::sin(phi) * std::sin(t));
      addVertex(m, center + n * radius, n, {float(s) / float(slices), float(j) / float(stacks)}, color);
    }
  }
  addGrid(m, first, slices, stacks);
}

void appendCapsule(MeshData& m, const Vec3& a, const Vec3& b, float radius, Color color, int slices,
                   int stacks) {
  capsuleRings(m, a, b, radius, color, slices, stacks);
}

MeshData unitCapsule(int slices, int stacks) {
  MeshData m;
  capsuleRings(m, Vec3(0), Vec3(0, 2, 0), 1.f, Color::white(), slices, stacks);
  return m;
}

void appendTube(MeshData& m, const std::vector<Vec3>& points, const std::vector<Vec2>& section,
                float radius, Color color) {
  // Drop repeated points: they have no direction.
  std::vector<Vec3> pts;
  pts.reserve(points.size());
  for (const Vec3& p : points)
    if (pts.empty() || glm::distance(pts.back(), p) > 1e-5f) pts.push_back(p);
  // Checked before anything is appended, so a refused tube leaves m unchanged.
  if (pts.size() < 2 || section.size() < 3) return;

  auto first = std::uint32_t(m.vertices.size());
  int ring = int(section.size());
  // A frame carried along the curve (parallel transport), so the tube does not twist.
  Vec3 d0 = glm::normalize(pts[1] - pts[0]);
  Vec3 u, v;
  basisAcross(d0, u, v);
  float travelled = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    Vec3 d = i + 1 < pts.size() ? pts[i + 1] - pts[i] : pts[i] - pts[i - 1];
    // An inner point takes the mean of the directions before and after it, so its ring halves the
    // bend. The two end points have one segment to go by.
    if (i > 0 && i + 1 < pts.size()) d = glm::normalize(pts[i + 1] - pts[i]) + glm::normalize(pts[i] - pts[i - 1]);
    d = safeNormalize(d);
    // On a path that turns straight back the two directions cancel out; the previous point's
    // direction then serves.
    if (glm::length(d) < 0.5f) d = d0;
    // Removing the part of u along d turns the frame no more than the bend asks for. If nothing of
    // u is left, the next line picks a new basis.
    u = safeNormalize(u - d * glm::dot(u, d));
    if (glm::length(u) < 0.5f) basisAcross(d, u, v);
    v = glm::cross(d, u);
    if (i > 0) travelled += glm::distance(pts[i], pts[i - 1]);
    for (int s = 0; s <= ring; ++s) {
      // The modulo returns to the first section point at s = ring, which closes the tube.
      const Vec2& c = section[s % ring];
      Vec3 offset = (u * c.x + v * c.y) * radius;
      Vec3 n = safeNormalize(u * c.x + v * c.y);
      // The texture repeats every 8 radii of length: with a radius of 0.1, once per 0.8 units,
      // however the points are spaced.
      addVertex(m, pts[i] + offset, n, {float(s) / float(ring), travelled / (radius * 8.f)}, color);
    }
    d0 = d;
  }
  addGrid(m, first, ring, int(pts.size()) - 1);
  // Round ends.
  appendSphere(m, pts.front(), radius, color, 10, 6);
  appendSphere(m, pts.back(), radius, color, 10, 6);
}

void appendBraid(MeshData& m, const std::vector<Vec3>& points, const std::vector<Vec2>& section,
                 float radius, int strands, float turnsPerUnit, const std::vector<Color>& shades,
                 float spacing) {
  // Written as a negation so that a NaN radius is refused too.
  if (section.size() < 3 || !(radius > 0)) return;
  strands = std::clamp(strands, 1, 8);
  // From here on spacing is in world units. With radius 0.1 and 0.6 radii it is 0.06; at 2 turns
  // per unit the twist allows up to 1 / 16 = 0.0625, so 0.06 stays.
  spacing *= radius;
  if (turnsPerUnit > 0) spacing = std::min(spacing, 1.f / (8.f * turnsPerUnit));
  // This floor bounds the sample count and outweighs the twist limit above 12.5 turns per unit.
  spacing = std::max(spacing, 0.01f);
  // Points closer than a sample to the last one kept add nothing but triangles (the ends are
  // always kept).
  std::vector<Vec3> pts;
  for (std::size_t i = 0; i < points.size(); ++i) {
    float gap = pts.empty() ? 1.f : glm::distance(pts.back(), points[i]);
    if (gap > (i + 1 == points.size() ? 1e-5f : spacing)) pts.push_back(points[i]);
  }
  if (pts.size() < 2) return;
  // A Catmull-Rom line through the points, a sample every `spacing` or so.
  std::vector<Vec3> line;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    // At the ends the missing outer neighbour is replaced by the end point itself.
    Vec3 p0 = pts[i > 0 ? i - 1 : i], p1 = pts[i], p2 = pts[i + 1], p3 = pts[i + 2 < pts.size() ? i + 2 : i + 1];
    int n = std::clamp(int(std::lround(glm::distance(p1, p2) / spacing)), 1, 64);
    // k stops short of n because p2 is the next segment's first sample; the very last point is
    // added after the loop. A segment of 0.3 at spacing 0.06 gets 5 samples.
    for (int k = 0; k < n; ++k) {
      float t = float(k) / float(n), t2 = t * t, t3 = t2 * t;
      line.push_back(0.5f * (2.f * p1 + (p2 - p0) * t + (2.f * p0 - 5.f * p1 + 4.f * p2 - p3) * t2 +
                             (3.f * p1 - p0 - 3.f * p2 + p3) * t3));
    }
  }
  line.push_back(pts.back());
  if (line.size() > 4000) line.resize(4000);  // a rope of absurd length stays drawable
  // Frames carried along the line (parallel transport), and the length travelled.
  std::vector<Vec3> us(line.size()), vs(line.size());
  std::vector<float> along(line.size(), 0.f);
  Vec3 d0 = safeNormalize(line[1] - line[0]);
  if (glm::length(d0) < 0.5f) d0 = Vec3(1, 0, 0);
  Vec3 u, v;
  basisAcross(d0, u, v);
  for (std::size_t i = 0; i < line.size(); ++i) {
    Vec3 d = i + 1 < line.size() ? line[i + 1] - line[i] : line[i] - line[i - 1];
    d = safeNormalize(d);
    if (glm::length(d) < 0.5f) d = d0;
    u = safeNormalize(u - d * glm::dot(u, d));
    if (glm::length(u) < 0.5f) basisAcross(d, u, v);
    v = glm::cross(d, u);
    us[i] = u;
    vs[i] = v;
    // Strands twist by length travelled, not by sample number, so uneven sampling does not change
    // the pitch.
    if (i > 0) along[i] = along[i - 1] + glm::distance(line[i], line[i - 1]);
    d0 = d;
  }
  Color darkest = shades.empty() ? Color::white() : shades.front();
  for (const Color& c : shades)
    if (c.r + c.g + c.b < darkest.r + darkest.g + darkest.b) darkest = c;
  // A single strand has nothing to twist around: it is a plain tube of full radius, without a
  // core.
  if (strands == 1) {
    appendTube(m, line, section, radius, darkest);
    return;
  }
  Color core(darkest.r * 0.8f, darkest.g * 0.8f, darkest.b * 0.8f, darkest.a);
  appendTube(m, line, section, radius * 0.6f, core);
  // 0.45 + 0.55 = 1, so a strand's outer side just reaches `radius` when the section stays within
  // the unit circle.
  const float offset = radius * 0.45f, strandRadius = radius * 0.55f;
  std::vector<Vec3> strand(line.size());
  for (int k = 0; k < strands; ++k) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The second term spreads the strands evenly: of three, strand 1 starts a third of a turn
      // on. At 2 turns per unit, 0.5 units of length add one full turn.
      float a = 6.2831853f * (turnsPerUnit * along[i] + float(k) / float(strands));
      strand[i] = line[i] + (us[i] * std::cos(a) + vs[i] * std::sin(a)) * offset;
    }
    // Shades repeat when there are more strands than shades: three strands with two shades take 0,
    // 1, 0.
    Color c = shades.empty() ? Color::white() : shades[std::size_t(k) % shades.size()];
    appendTube(m, strand, section, strandRadius, c);
  }
}

}  // namespace shapes

void addBuiltinMeshes(ResourceStore& store) {
  // Sets the mesh's own name and its store key together, so the two agree.
  auto put = [&](const char* name, std::shared_ptr<Mesh> mesh) {
    mesh->name = name;
    store.add(name, mesh);
  };
  put("Box", shapes::box());
  // The low tier's stand-ins have 12 slices, and smaller ones of 8 slices for what spans at
  // most 6.5 pixels of radius, where 8 slices stray no more than half a pixel from round.
  auto withLowDetail = [](std::shared_ptr<Mesh> mesh, std::shared_ptr<Mesh> coarse, std::shared_ptr<Mesh> small) {
    coarse->small = std::move(small);
    // The flat sides of an 8-sided outline fall short of the circle by 1 - cos(22.5 degrees),
    // about 0.076 of the radius; at 6.5 pixels that is 0.49.
    coarse->smallPixels = 6.5f;
    mesh->lowDetail = std::move(coarse);
    return mesh;
  };
  put("Sphere", withLowDetail(shapes::sphere(), shapes::sphere(12, 8), shapes::sphere(8, 6)));
  put("Capsule", withLowDetail(shapes::capsule(), shapes::capsule(12, 6), shapes::capsule(8, 4)));
  put("Cylinder", withLowDetail(shapes::cylinder(), shapes::cylinder(12), shapes::cylinder(8)));
  put("Plane", shapes::plane());
  put("Quad", shapes::quad());
}

}  // namespace engine
