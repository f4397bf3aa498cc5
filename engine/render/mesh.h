// Meshes: triangle data on the CPU, uploaded to the render device on first use, and the
// procedural shapes the game is built from (box, sphere, capsule, cylinder, plane, quad, and
// capsules, spheres and tubes appended in world space for figures and ropes).
//
// Shapes follow the usual sizes: box 1 x 1 x 1, sphere diameter 1, capsule and cylinder
// diameter 1 and height 2 along y, plane 10 x 10 on x-z facing +y, quad 1 x 1 facing -z.
// Front faces wind clockwise seen from outside (cross(p1 - p0, p2 - p0) points outwards).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/resources.h"
#include "engine/render/render_device.h"

namespace engine {

class Mesh : public Asset {
  KM_ASSET(Mesh)
 public:
  MeshData data;
  Vec3 boundsMin{0}, boundsMax{0};
  // When set, drawn in this mesh's place at the low quality tier: the same shape in fewer
  // triangles (the built-in round shapes have one).
  std::shared_ptr<Mesh> lowDetail;
  // When set, drawn in this mesh's place at the low tier while the mesh spans at most
  // `smallPixels` of radius on the screen: a coarser stand-in for small things.
  std::shared_ptr<Mesh> small;
  float smallPixels = 0;

  void recalculateBounds();
  // Marks the CPU data as changed; the next draw uploads it again.
  void markChanged() { ++version_; }

  // The device copy, made or refreshed when needed.
  MeshId upload(RenderDevice& device, std::uint32_t deviceGeneration);

 private:
  std::uint32_t version_ = 1, uploadedVersion_ = 0, generation_ = 0;
  MeshId id_ = 0;
};

namespace shapes {
std::shared_ptr<Mesh> box();
std::shared_ptr<Mesh> sphere(int slices = 24, int stacks = 16);
std::shared_ptr<Mesh> capsule(int slices = 24, int stacks = 16);
std::shared_ptr<Mesh> cylinder(int slices = 24);
std::shared_ptr<Mesh> plane(int subdivisions = 10);
std::shared_ptr<Mesh> quad();

// Appending shapes in place (world space), for geometry rebuilt every frame.
void appendSphere(MeshData& out, const Vec3& center, float radius, Color color, int slices = 16,
                  int stacks = 10);
// A capsule whose cap centres are a and b.
void appendCapsule(MeshData& out, const Vec3& a, const Vec3& b, float radius, Color color,
                   int slices = 16, int stacks = 8);
// A tube along `points` whose cross-section is `section` (a closed ring of 2D points around the
// origin, scaled by `radius`), with rounded ends. Fewer than two distinct points add nothing.
void appendTube(MeshData& out, const std::vector<Vec3>& points, const std::vector<Vec2>& section,
                float radius, Color color);
// A braided rope along `points`: `strands` tubes (of `section`) twisted about the line,
// `turnsPerUnit` full turns per unit of length, over a darker core, all within `radius` of the
// line. The line is smoothed and sampled every `spacing` radii, and at least eight times a turn
// of the twist. `shades` colours the strands in turn (the core takes the darkest shade times 0.8).
void appendBraid(MeshData& out, const std::vector<Vec3>& points, const std::vector<Vec2>& section,
                 float radius, int strands, float turnsPerUnit, const std::vector<Color>& shades,
                 float spacing = 0.6f);
// The capsule that capsule instances are placed from: radius 1, cap centres at y = 0 and y = 2,
// so position.y - normal.y tells the end (0 or 2) a vertex belongs to.
MeshData unitCapsule(int slices, int stacks);
}  // namespace shapes

// Names under which the built-in shapes sit in the resource store (the round ones with a
// coarser stand-in for the low quality tier).
inline constexpr const char* kBuiltinMeshes[] = {"Box", "Sphere", "Capsule", "Cylinder", "Plane", "Quad"};
void addBuiltinMeshes(ResourceStore& store);

}  // namespace engine
