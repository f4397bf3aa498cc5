// Navigation: a walkable mesh built from a level's static geometry, agents that walk it and
// steer around each other, and nearest-point queries. Recast builds the mesh, Detour answers
// queries, DetourCrowd moves the agents; none of their headers is visible from here.
//
// Geometry comes from `NavMeshGeometry` components (boxes or triangle lists, walkable or carved
// out as obstacles) or from a `NavMeshBuildInput` filled in code. The mesh is built
//   - on request: NavMesh::build(input), buildFrom(roots) ("build now from these objects"),
//     buildFromScene();
//   - by itself: when NavMeshGeometry components of the scene are enabled, disabled or
//     destroyed, the mesh is rebuilt from the whole scene before the next query or agent update.
// Agents (`NavMeshAgent`) join the crowd when enabled and leave it when disabled; the crowd
// moves their objects in the world's afterUpdates phase, by the frame's scaled time.
//
// Areas: a walkable polygon belongs to one area index 0..15 ("Walkable" is 0). Area masks are
// bit sets of area indices; -1 means every area.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

struct dtCrowdAgent;

namespace engine {

class NavMeshAgent;
class NavMeshGeometry;

inline constexpr int kNavMeshAreaCount = 16;
inline constexpr int kNavMeshAllAreas = -1;

// How the mesh is voxelised and which agent it is made for (radius, height and climb are the
// largest agent's: the mesh keeps `agentRadius` away from walls and obstacles).
struct NavMeshBuildSettings {
  float agentRadius = 0.3f;
  float agentHeight = 1.6f;
  float agentMaxClimb = 0.3f;
  float agentMaxSlope = 45.f;       // degrees
  float cellSize = 0.15f;           // horizontal voxel size, world units (about half the radius)
  float cellHeight = 0.05f;         // vertical voxel size
  float minRegionSize = 1.f;        // islands smaller than this area (square units) are dropped
  float mergeRegionSize = 4.f;
  float maxEdgeLength = 12.f;       // world units
  float maxSimplificationError = 1.3f;  // voxels
  float detailSampleDistance = 0.6f;    // world units; 0: no height detail
  float detailSampleMaxError = 0.05f;   // world units
  int maxAgents = 128;
  float maxAgentRadius = 2.f;       // largest radius an agent may have in the crowd
};

// Geometry in world space for one build.
struct NavMeshBuildInput {
  struct Obstacle {
    std::vector<Vec3> footprint;  // convex polygon in the xz plane (y ignored)
    float minY = 0, maxY = 0;     // heights between which walkable ground is cut away
  };

  std::vector<Vec3> vertices;
  std::vector<int> triangles;        // three vertex indices per triangle
  std::vector<int> triangleAreas;    // area index of each triangle
  std::vector<Obstacle> obstacles;

  // Walkable (where flat enough) triangles; `indices` point into `verts`.
  // Returns how many triangles were dropped for indices out of range.
  int addTriangles(std::span<const Vec3> verts, std::span<const int> indices, int area = 0);
  // A solid box given by its local-to-world matrix and its size (centred on the matrix origin).
  void addBox(const Mat4& toWorld, const Vec3& size, int area = 0);
  void addBox(const Vec3& center, const Vec3& size, const Quat& rotation = identityRotation(),
              int area = 0);
  // Cuts walkable ground away under and inside a box (plus the agent radius around it).
  void addObstacle(const Mat4& toWorld, const Vec3& size);
  void addObstacle(const Vec3& center, const Vec3& size, const Quat& rotation = identityRotation());

  bool empty() const { return triangles.empty(); }
};

struct NavMeshHit {
  Vec3 position;       // nearest point on the mesh
  float distance = 0;  // from the queried point
  int area = 0;        // area index of the polygon hit
};

// The navigation system of a world (one per world, added with world.addSystem<NavMesh>(world)).
class NavMesh : public System {
 public:
  explicit NavMesh(World& world, NavMeshBuildSettings settings = {});
  ~NavMesh() override;

  const NavMeshBuildSettings& settings() const { return settings_; }
  void setSettings(const NavMeshBuildSettings& s) { settings_ = s; }

  // ---- building. Each returns false (and logs why) when no mesh could be made; a failed build
  // keeps the previous mesh.
  bool build(const NavMeshBuildInput& input);
  // From the NavMeshGeometry components of these objects and their active descendants.
  bool buildFrom(std::span<SceneObject* const> roots);
  bool buildFromScene();
  NavMeshBuildInput collect(std::span<SceneObject* const> roots) const;
  void clear();  // no mesh: agents leave the crowd until the next build

  bool hasMesh() const;
  int polygonCount() const;
  double lastBuildMilliseconds() const { return lastBuildMs_; }
  // Rebuild from the scene when its geometry components change (default true).
  bool autoRebuild = true;
  void markGeometryChanged() { geometryDirty_ = true; }

  // ---- queries
  // The nearest point of the mesh within `maxDistance` of `point`, on polygons whose area is
  // in `areaMask`; nothing when there is none.
  std::optional<NavMeshHit> samplePosition(const Vec3& point, float maxDistance,
                                           int areaMask = kNavMeshAllAreas);

  // ---- used by NavMeshAgent
  void addAgent(NavMeshAgent& agent);
  void removeAgent(NavMeshAgent& agent);
  int crowdSize() const;

  // System hooks.
  void afterUpdates() override;
  void sceneUnloaded(int buildIndex) override;

  struct Impl;

 private:
  friend class NavMeshAgent;
  friend class NavMeshGeometry;
  void ensureUpToDate();
  void placePending();
  bool place(NavMeshAgent& agent);
  void unplace(NavMeshAgent& agent);

  World& world_;
  std::shared_ptr<int> token_ = std::make_shared<int>(0);  // agents check it before calling back
  NavMeshBuildSettings settings_;
  std::unique_ptr<Impl> impl_;
  std::vector<Ref<NavMeshAgent>> agents_;  // enabled agents, placed in the crowd or waiting
  bool geometryDirty_ = false;
  double lastBuildMs_ = 0;
};

// Static level geometry for the mesh: a box or a triangle list in the object's local space,
// either walkable ground (and walls, whose tops and sides Recast sorts out) or an obstacle
// carved out of the ground.
class NavMeshGeometry : public Component {
  KM_COMPONENT(NavMeshGeometry)
 public:
  enum class Shape { box, mesh };

  Shape shape = Shape::box;
  Vec3 center{0};
  Vec3 size{1};
  std::vector<Vec3> vertices;  // for Shape::mesh, local space
  std::vector<int> triangles;  // for Shape::mesh
  bool carve = false;          // cut the ground away instead of adding walkable geometry
  int area = 0;                // area index 0..15 of walkable polygons from this geometry

  // Appends this geometry, in world space, to `input`.
  void addTo(NavMeshBuildInput& input) const;

  void describe(Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;

 private:
  NavMesh* system_ = nullptr;
  std::weak_ptr<int> systemToken_;
};

template <>
struct EnumNames<NavMeshGeometry::Shape> {
  static constexpr const char* const list[] = {"box", "mesh"};
  static constexpr std::span<const char* const> names{list};
};

// An object that walks the mesh. Its position follows the crowd agent; moving the object by
// hand (or warp()) places the agent anew.
class NavMeshAgent : public Component {
  KM_COMPONENT(NavMeshAgent)
 public:
  float radius = 0.5f;
  float height = 2.f;
  float speed = 3.5f;             // units per second
  float acceleration = 8.f;       // units per second squared
  float angularSpeed = 120.f;     // degrees per second the object turns towards its motion
  float stoppingDistance = 0.f;   // stops this far from the destination
  float baseOffset = 0.f;         // the object's height above the mesh surface
  bool updateRotation = true;
  int areaMask = kNavMeshAllAreas;

  // Asks for a path to the nearest mesh point to `target`. Returns false (and logs, naming the
  // object) when `target` is not near the mesh; the agent then keeps no path.
  bool setDestination(const Vec3& target);
  Vec3 destination() const { return destination_; }
  // Along the path to the destination; 0 while the agent has no path.
  float remainingDistance() const;
  bool hasPath() const;
  bool pathPending() const;
  bool isOnNavMesh() const { return crowdIndex_ >= 0; }
  // While stopped the agent keeps its path but does not move.
  bool isStopped() const { return stopped_; }
  void setStopped(bool stopped);
  void resetPath();
  // Moves the object and its agent to the mesh point nearest `position`; false when none.
  bool warp(const Vec3& position);
  Vec3 velocity() const;
  // The crowd's own record of this agent (its move request, path corners, velocity); null while
  // the agent is off the mesh. For tools and benchmarks that look at what the crowd was asked.
  const dtCrowdAgent* crowdAgent() const;

  void describe(Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;

 private:
  friend class NavMesh;
  NavMesh* system() const { return systemToken_.expired() ? nullptr : system_; }
  bool applyMoveRequest();

  NavMesh* system_ = nullptr;
  int crowdIndex_ = -1;
  int filterIndex_ = 0;
  bool hasDestination_ = false;  // a destination was accepted and not reset or reached
  bool stopped_ = false;
  bool arrived_ = false;
  bool warnedOffMesh_ = false;   // "not on the mesh" is logged once until the agent is placed
  bool warnedDestination_ = false;
  Vec3 destination_{0};
  Vec3 placedAt_{0};             // position written to the object by the last update
  std::weak_ptr<int> systemToken_;
};

void registerNavigation(World& world);

}  // namespace engine
