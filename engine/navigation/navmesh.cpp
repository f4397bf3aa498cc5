// The navigation system: owns the Detour mesh, its query object and the crowd; builds the mesh
// from geometry components or explicit input; places, moves and removes agents.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene_object.h"
#include "engine/navigation/nav_impl.h"
#include "engine/navigation/navmesh_build.h"

namespace engine {

// ---- build input

int NavMeshBuildInput::addTriangles(std::span<const Vec3> verts, std::span<const int> indices, int area) {
  // Indices are shifted past the vertices already stored: with 8 present, triangle 0, 1, 2 becomes
  // 8, 9, 10. The new vertices are all kept, even those of dropped triangles, so the shift holds
  // for the whole list.
  const int base = int(vertices.size());
  vertices.insert(vertices.end(), verts.begin(), verts.end());
  int dropped = 0;
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
    int a = indices[i], b = indices[i + 1], c = indices[i + 2];
    int n = int(verts.size());
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) {
      ++dropped;
      continue;
    }
    triangles.insert(triangles.end(), {base + a, base + b, base + c});
    triangleAreas.push_back(area);
  }
  // One or two indices left over at the end count as one dropped triangle.
  if (indices.size() % 3) ++dropped;
  return dropped;
}

namespace {

// The bits of the corner number choose the signs: corner 5 (binary 101) is +x, -y, +z. addBox's
// face table relies on this numbering.
std::array<Vec3, 8> boxCorners(const Mat4& toWorld, const Vec3& size) {
  std::array<Vec3, 8> c;
  Vec3 h = size * 0.5f;
  for (int i = 0; i < 8; ++i) {
    Vec3 local((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
    c[i] = Vec3(toWorld * Vec4(local, 1));
  }
  return c;
}

// Convex hull of points in the xz plane (monotone chain), counter-clockwise.
std::vector<Vec3> hullXZ(std::vector<Vec3> pts) {
  // The chain needs its points ordered by x, with ties ordered by z.
  std::sort(pts.begin(), pts.end(), [](const Vec3& a, const Vec3& b) {
    return a.x < b.x || (a.x == b.x && a.z < b.z);
  });
  // Positive when o, a, b turn counter-clockwise with x to the right and z up. The loops below
  // drop a point at zero or less, which removes duplicates and points along a straight edge as
  // well.
  auto cross = [](const Vec3& o, const Vec3& a, const Vec3& b) {
    return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
  };
  // Needs at least one point, as size() - 1 wraps round for none; addObstaclePoints passes three
  // or more. The buffer has room for both halves of the hull before points are dropped.
  std::vector<Vec3> h(2 * pts.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
    h[k++] = pts[i];
  }
  // The second pass walks back along the other side. t keeps it from removing points of the
  // finished first half.
  for (std::size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], pts[i - 1]) <= 0) --k;
    h[k++] = pts[i - 1];
  }
  // The walk ends on the point it began with, so that repeat is cut off.
  h.resize(k > 1 ? k - 1 : k);
  return h;
}

// An obstacle is stored as an upright prism: the hull seen from above, between the lowest and
// highest point. The 8 corners of an unrotated box give 4 footprint points. Points that all lie on
// one line from above leave fewer than three and add nothing.
void addObstaclePoints(NavMeshBuildInput& in, std::vector<Vec3> pts) {
  if (pts.size() < 3) return;
  NavMeshBuildInput::Obstacle o;
  o.minY = o.maxY = pts[0].y;
  for (const Vec3& p : pts) {
    o.minY = std::min(o.minY, p.y);
    o.maxY = std::max(o.maxY, p.y);
  }
  o.footprint = hullXZ(std::move(pts));
  if (o.footprint.size() >= 3) in.obstacles.push_back(std::move(o));
}

}  // namespace

void NavMeshBuildInput::addBox(const Mat4& toWorld, const Vec3& size, int area) {
  auto c = boxCorners(toWorld, size);
  // Corner i has bit 0 = +x, bit 1 = +y, bit 2 = +z; two triangles per face.
  static const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                  {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  int idx[36];
  for (int f = 0; f < 6; ++f) {
    const int* q = faces[f];
    // Each face is split along the diagonal from its first to its third corner.
    int t[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
    std::copy(t, t + 6, idx + 6 * f);
  }
  addTriangles(c, idx, area);
}

void NavMeshBuildInput::addBox(const Vec3& center, const Vec3& size, const Quat& rotation, int area) {
  // The scale is 1 because boxCorners already applies the size.
  addBox(trsMatrix(center, rotation, Vec3(1)), size, area);
}

void NavMeshBuildInput::addObstacle(const Mat4& toWorld, const Vec3& size) {
  auto c = boxCorners(toWorld, size);
  addObstaclePoints(*this, std::vector<Vec3>(c.begin(), c.end()));
}

void NavMeshBuildInput::addObstacle(const Vec3& center, const Vec3& size, const Quat& rotation) {
  addObstacle(trsMatrix(center, rotation, Vec3(1)), size);
}

// ---- Detour state

NavMesh::Impl::~Impl() { reset(); }

// The crowd and the query both point into the mesh, so they are freed before it. The masks go too,
// since they describe the filters of the freed crowd. Pointers are nulled because Impl is used
// again after a reset.
void NavMesh::Impl::reset() {
  if (crowd) dtFreeCrowd(crowd);
  if (query) dtFreeNavMeshQuery(query);
  if (mesh) dtFreeNavMesh(mesh);
  crowd = nullptr;
  query = nullptr;
  mesh = nullptr;
  polygons = 0;
  filterMasks.clear();
}

// Slots are handed out in order and kept until reset(). build() takes slot 0 for all areas, so the
// first agent with mask 3 gets slot 1 and later ones share it. Once the slots run out, a new mask
// falls back to slot 0 and that agent is not limited by area.
int NavMesh::Impl::filterFor(int mask) {
  for (std::size_t i = 0; i < filterMasks.size(); ++i)
    if (filterMasks[i] == mask) return int(i);
  if (!crowd || filterMasks.size() >= DT_CROWD_MAX_QUERY_FILTER_TYPE) return 0;
  int i = int(filterMasks.size());
  filterMasks.push_back(mask);
  crowd->getEditableFilter(i)->setIncludeFlags(static_cast<unsigned short>(mask & 0xffff));
  return i;
}

// ---- system

NavMesh::NavMesh(World& world, NavMeshBuildSettings settings)
    : world_(world), settings_(settings), impl_(std::make_unique<Impl>()) {}

// Defined here because unique_ptr needs the full Impl type to delete it, and navigation.h only
// declares it. Destruction also releases token_, which tells agents and geometry that the system
// is gone.
NavMesh::~NavMesh() = default;

bool NavMesh::hasMesh() const { return impl_->mesh != nullptr; }
int NavMesh::polygonCount() const { return impl_->polygons; }

int NavMesh::crowdSize() const {
  int n = 0;
  for (auto& a : agents_)
    if (a && a->crowdIndex_ >= 0) ++n;
  return n;
}

bool NavMesh::build(const NavMeshBuildInput& input) {
  auto t0 = std::chrono::steady_clock::now();
  auto result = nav_detail::buildNavMesh(input, settings_);
  lastBuildMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // Cleared whether or not the build worked, so a failing level is not rebuilt every frame; the
  // next geometry change sets it again.
  geometryDirty_ = false;
  if (!result.mesh) {
    if (input.empty()) {
      // Nothing walkable in the level: no mesh, which agents handle by waiting.
      Log::warning("NavMesh: " + result.error + "; the level has no navigation mesh");
      // Unlike the other failures, this one drops the previous mesh.
      clear();
    } else {
      Log::error("NavMesh: build failed: " + result.error + (hasMesh() ? "; keeping the previous mesh" : ""));
    }
    return false;
  }

  // The indices belong to the crowd about to be freed. A negative index also marks the agent for
  // placePending() below, which requests its kept destination again.
  for (auto& a : agents_)
    if (a) a->crowdIndex_ = -1;
  impl_->reset();
  impl_->mesh = result.mesh;
  impl_->polygons = result.polygons;
  impl_->query = dtAllocNavMeshQuery();
  impl_->query->init(impl_->mesh, 2048);
  impl_->crowd = dtAllocCrowd();
  // If this fails the mesh and query remain: samplePosition still works, the agents wait unplaced
  // and build returns true.
  if (!impl_->crowd->init(settings_.maxAgents, settings_.maxAgentRadius, impl_->mesh)) {
    Log::error("NavMesh: could not create the crowd");
    dtFreeCrowd(impl_->crowd);
    impl_->crowd = nullptr;
  } else {
    // Agents all use avoidance set 0 (see agentParams), so changing this one set is enough. It is
    // copied first so that values not named here keep Detour's defaults.
    dtObstacleAvoidanceParams p;
    std::memcpy(&p, impl_->crowd->getObstacleAvoidanceParams(0), sizeof p);
    p.velBias = 0.5f;
    p.adaptiveDivs = 5;
    p.adaptiveRings = 2;
    p.adaptiveDepth = 2;
    impl_->crowd->setObstacleAvoidanceParams(0, &p);
    // Must be the first mask registered: place() searches with filter 0 and filterFor falls back
    // to it, both expecting all areas.
    impl_->filterFor(kNavMeshAllAreas);
  }
  placePending();
  return true;
}

NavMeshBuildInput NavMesh::collect(std::span<SceneObject* const> roots) const {
  NavMeshBuildInput in;
  for (SceneObject* r : roots) {
    if (!r) continue;
    for (NavMeshGeometry* g : r->getComponentsInChildren<NavMeshGeometry>())
      if (g->enabled()) g->addTo(in);
  }
  return in;
}

bool NavMesh::buildFrom(std::span<SceneObject* const> roots) { return build(collect(roots)); }

bool NavMesh::buildFromScene() {
  auto roots = world_.rootObjects();
  return buildFrom(roots);
}

// Agents stay listed with their destinations, so the next build puts them back and they walk on.
void NavMesh::clear() {
  for (auto& a : agents_)
    if (a) a->crowdIndex_ = -1;
  impl_->reset();
}

// With autoRebuild off the flag stays set until someone calls a build.
void NavMesh::ensureUpToDate() {
  if (geometryDirty_ && autoRebuild) buildFromScene();
}

std::optional<NavMeshHit> NavMesh::samplePosition(const Vec3& point, float maxDistance, int areaMask) {
  ensureUpToDate();
  // Written as a negation so that a NaN distance is refused along with a negative one.
  if (!impl_->query || !(maxDistance >= 0) || !std::isfinite(point.x) || !std::isfinite(point.y) ||
      !std::isfinite(point.z))
    return std::nullopt;
  // An infinite distance is allowed, but the search box needs finite extents.
  float d = std::isfinite(maxDistance) ? maxDistance : 1e6f;
  dtQueryFilter filter;
  filter.setIncludeFlags(static_cast<unsigned short>(areaMask & 0xffff));
  const float ext[3] = {d, d, d};
  dtPolyRef ref = 0;
  float nearest[3];
  if (dtStatusFailed(impl_->query->findNearestPoly(&point.x, ext, &filter, &ref, nearest)) || !ref)
    return std::nullopt;
  NavMeshHit hit;
  hit.position = Vec3(nearest[0], nearest[1], nearest[2]);
  hit.distance = glm::length(hit.position - point);
  // The search covers a box, whose corners reach beyond the distance asked for. With d = 2, a
  // point 2 away in both x and z is about 2.83 away and is refused.
  if (hit.distance > d) return std::nullopt;
  unsigned char area = 0;
  impl_->mesh->getPolyArea(ref, &area);
  hit.area = area;
  return hit;
}

void NavMesh::addAgent(NavMeshAgent& agent) {
  for (auto& a : agents_)
    if (a.get() == &agent) return;
  agents_.push_back(Ref<NavMeshAgent>(agent));
  // While geometry changes the mesh is about to be rebuilt: place the agent after that.
  if (!geometryDirty_) place(agent);
}

// The crowd slot is freed first, while the index is known. References to destroyed agents are
// swept out in the same pass.
void NavMesh::removeAgent(NavMeshAgent& agent) {
  unplace(agent);
  agents_.erase(std::remove_if(agents_.begin(), agents_.end(),
                               [&](const Ref<NavMeshAgent>& a) { return !a || a.get() == &agent; }),
                agents_.end());
}

// Leaves the destination alone, so an agent that is unplaced and placed again goes on to it;
// warp() clears it itself.
void NavMesh::unplace(NavMeshAgent& agent) {
  if (agent.crowdIndex_ >= 0 && impl_->crowd) impl_->crowd->removeAgent(agent.crowdIndex_);
  agent.crowdIndex_ = -1;
}

void NavMesh::placePending() {
  for (auto& a : agents_)
    if (a && a->crowdIndex_ < 0) place(*a);
}

// Joins the agent to the crowd at the nearest mesh point and moves its object there. A false
// result leaves it waiting, and afterUpdates tries again each frame.
bool NavMesh::place(NavMeshAgent& agent) {
  if (!impl_->crowd) return false;
  Vec3 pos = agent.transform().position() - Vec3(0, agent.baseOffset, 0);
  float r = std::max(agent.radius, 0.1f);
  // Half extents again, tighter than for a destination: radius 0.5 and height 2 search 1.5
  // sideways and 2 up and down.
  const float ext[3] = {1.f + r, std::max(2.f, agent.height), 1.f + r};
  dtPolyRef ref = 0;
  float nearest[3];
  // Filter 0 takes in all areas, so an agent can be placed on ground that its own areaMask leaves
  // out.
  impl_->query->findNearestPoly(&pos.x, ext, impl_->crowd->getFilter(0), &ref, nearest);
  if (!ref) {
    if (!agent.warnedOffMesh_)
      Log::warning(format("NavMeshAgent: '%s' at (%.2f, %.2f, %.2f) is not close enough to the navigation mesh",
                          agent.name().c_str(), pos.x, pos.y, pos.z),
                   &agent.object());
    agent.warnedOffMesh_ = true;
    return false;
  }
  if (agent.radius > settings_.maxAgentRadius)
    Log::warning(format("NavMeshAgent: '%s' has radius %.2f; the crowd avoids with at most %.2f",
                        agent.name().c_str(), agent.radius, settings_.maxAgentRadius),
                 &agent.object());
  agent.filterIndex_ = impl_->filterFor(agent.areaMask);
  dtCrowdAgentParams p = nav_detail::agentParams(agent, agent.filterIndex_);
  int idx = impl_->crowd->addAgent(nearest, &p);
  if (idx < 0) {
    Log::error(format("NavMeshAgent: '%s' cannot join the crowd: it is full (%d agents)", agent.name().c_str(),
                      settings_.maxAgents),
               &agent.object());
    return false;
  }
  agent.crowdIndex_ = idx;
  agent.warnedOffMesh_ = false;
  Vec3 placed = Vec3(nearest[0], nearest[1] + agent.baseOffset, nearest[2]);
  agent.transform().setPosition(placed);
  // Must match the position just written, or the next update would take the difference for a move
  // by hand and place the agent again.
  agent.placedAt_ = placed;
  agent.arrived_ = false;
  // Needs crowdIndex_ set above, as it does nothing for an unplaced agent.
  agent.applyMoveRequest();
  return true;
}

namespace {

// Transform::setPosition, leaving the transform untouched when its local position comes out the
// same bits: an agent standing still does not mark its hierarchy as moved.
void placeAt(Transform& t, const Vec3& worldPosition) {
  Vec3 local = t.parent() ? t.parent()->inverseTransformPoint(worldPosition) : worldPosition;
  if (std::memcmp(&local, &t.localPosition(), sizeof local) != 0) t.setLocalPosition(local);
}

}  // namespace

// Works in three passes: bring each agent's crowd record up to date, step the crowd once, then
// copy the results to the objects. The step moves agents with regard to each other, so all records
// must be current before it.
void NavMesh::afterUpdates() {
  ensureUpToDate();
  // The loops below dereference each entry without a test, so expired ones have to go first.
  agents_.erase(std::remove_if(agents_.begin(), agents_.end(), [](const Ref<NavMeshAgent>& a) { return !a; }),
                agents_.end());
  dtCrowd* crowd = impl_->crowd;
  if (!crowd) return;

  for (auto& ref : agents_) {
    NavMeshAgent& a = *ref;
    if (a.crowdIndex_ < 0) {
      place(a);
      continue;
    }
    // Moved by hand since the last update: the agent starts again from there.
    Vec3 now = a.transform().position();
    // The tolerance absorbs rounding when a world position passes through a parent's transform and
    // back.
    if (glm::length(now - a.placedAt_) > 1e-3f) {
      unplace(a);
      // The agent keeps its destination, so place() asks for a new path from where it was put.
      place(a);
      continue;
    }
    // Speed, radius, area mask and the rest may be changed at any time. They are compared every
    // frame and passed on only when something differs.
    a.filterIndex_ = impl_->filterFor(a.areaMask);
    dtCrowdAgentParams p = nav_detail::agentParams(a, a.filterIndex_);
    if (!nav_detail::sameParams(p, crowd->getAgent(a.crowdIndex_)->params))
      crowd->updateAgentParameters(a.crowdIndex_, &p);
  }

  const float dt = world_.time().deltaTime;
  // With time paused the crowd stands still, while placing and parameter changes go on.
  if (dt > 0) crowd->update(dt, nullptr);

  for (auto& ref : agents_) {
    NavMeshAgent& a = *ref;
    if (a.crowdIndex_ < 0) continue;
    const dtCrowdAgent* ca = crowd->getAgent(a.crowdIndex_);
    Vec3 pos(ca->npos[0], ca->npos[1] + a.baseOffset, ca->npos[2]);
    Transform& t = a.transform();
    Vec3 flat(ca->vel[0], 0, ca->vel[2]);
    // Near standstill the velocity gives no useful direction, so the object keeps its facing. At
    // 120 degrees per second, a frame of 1/60 s turns it by at most 2 degrees.
    bool turns = a.updateRotation && dt > 0 && glm::length(flat) > 0.05f;
    // The turn is worked out before the move (a world rotation does not depend on the position),
    // so that the transform is not derived again between the two.
    Quat turned = turns ? rotateTowards(t.rotation(), lookRotation(flat), a.angularSpeed * dt) : Quat();
    placeAt(t, pos);
    a.placedAt_ = pos;
    if (turns) t.setRotation(turned);
    if (a.hasDestination_ && !a.arrived_ && ca->targetState == DT_CROWDAGENT_TARGET_VALID) {
      bool pathEnds = ca->ncorners > 0 && (ca->cornerFlags[ca->ncorners - 1] & DT_STRAIGHTPATH_END);
      // Arrival counts only when the known corners reach the end of the path, since the distance
      // is otherwise an estimate. The floor of 0.05 lets an agent with stoppingDistance 0 arrive
      // without hitting the point exactly.
      if ((pathEnds || ca->ncorners == 0) && a.remainingDistance() <= std::max(a.stoppingDistance, 0.05f)) {
        a.arrived_ = true;
        const float zero[3] = {0, 0, 0};
        // This takes the crowd out of its valid-target state, while hasDestination_ stays set.
        crowd->requestMoveVelocity(a.crowdIndex_, zero);
      }
    }
  }
}

// Agents that outlive the load stay listed, but clear() unplaces them until a new mesh is built.
// The flag is cleared so that changes from the old scene cause no rebuild; geometry enabled later
// sets it again.
void NavMesh::sceneUnloaded(int) {
  agents_.erase(std::remove_if(agents_.begin(), agents_.end(),
                               [this](const Ref<NavMeshAgent>& a) { return !a || !world_.survivesLoads(a->object().transform().root().object()); }),
                agents_.end());
  clear();
  geometryDirty_ = false;
}

// ---- geometry component

void NavMeshGeometry::describe(Fields& f) {
  f("shape", shape);
  f("center", center);
  f("size", size);
  f("vertices", vertices);
  f("triangles", triangles);
  f("carve", carve);
  f("area", area);
}

void NavMeshGeometry::addTo(NavMeshBuildInput& in) const {
  Mat4 toWorld = transform().localToWorld();
  int a = area;
  if (a < 0 || a >= kNavMeshAreaCount) {
    Log::error(format("NavMeshGeometry: '%s': area %d is outside 0..%d; using 0", name().c_str(), area,
                      kNavMeshAreaCount - 1),
               &object());
    a = 0;
  }
  if (shape == Shape::box) {
    // The centre is in local space, so the shift is applied before the object's rotation and
    // scale.
    Mat4 m = toWorld * glm::translate(Mat4(1), center);
    if (carve)
      in.addObstacle(m, size);
    else
      in.addBox(m, size, a);
    return;
  }
  std::vector<Vec3> world;
  world.reserve(vertices.size());
  for (const Vec3& v : vertices) world.push_back(Vec3(toWorld * Vec4(v, 1)));
  if (carve) {
    // The triangle list is not used here: the cut is the hull of all vertices, so hollows in a
    // concave shape are cut away as well.
    addObstaclePoints(in, std::move(world));
    return;
  }
  int dropped = in.addTriangles(world, triangles, a);
  if (dropped)
    Log::error(format("NavMeshGeometry: '%s': %d triangle(s) dropped: indices must come in threes and "
                      "point into the %d vertices",
                      name().c_str(), dropped, int(vertices.size())),
               &object());
}

void NavMeshGeometry::whenEnabled() {
  system_ = world().system<NavMesh>();
  if (system_) {
    systemToken_ = system_->token_;
    // Only sets a flag, so enabling a whole level of geometry leads to one rebuild, not one per
    // component.
    system_->markGeometryChanged();
  }
}

void NavMeshGeometry::whenDisabled() {
  // The token is tested before the pointer is used, because the system may be destroyed before
  // this component.
  if (system_ && !systemToken_.expired()) system_->markGeometryChanged();
}

// ---- registration

void registerNavigation(World& world) {
  // A navigation system added earlier is kept, along with its settings.
  if (!world.system<NavMesh>()) world.addSystem<NavMesh>(world);
  world.registry().add<NavMeshAgent>();
  world.registry().add<NavMeshGeometry>();
}

}  // namespace engine
