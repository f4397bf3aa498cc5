// Turns world-space triangles and obstacle footprints into a single-tile Detour mesh with
// Recast: voxelise, filter, cut obstacles, erode by the agent radius, build regions, contours,
// polygons and the height detail. Small arenas take a few milliseconds.
#include "engine/navigation/navmesh_build.h"

#include <cmath>
#include <memory>

#include <Recast.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>

#include "engine/core/log.h"

namespace engine::nav_detail {
namespace {

// Builds the mesh in one pass through buildNavMesh(): the settings become an rcConfig in cells,
// triangles get an area by slope, and the height field, compact height field, contours, polygon
// mesh and detail mesh follow in that order. Later stages read what earlier ones filled in, so the
// order cannot change. Recast's objects are held in unique_ptrs with these deleters, so a failed
// stage can return at once and what was built so far is freed. The finished dtNavMesh outlives the
// call and passes to the caller.
struct HeightfieldDel { void operator()(rcHeightfield* p) const { rcFreeHeightField(p); } };
struct CompactDel { void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); } };
struct ContourDel { void operator()(rcContourSet* p) const { rcFreeContourSet(p); } };
struct PolyMeshDel { void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); } };
struct DetailDel { void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); } };

// Largest grid accepted in one tile; beyond it the cell size is too fine for the arena.
constexpr long kMaxCells = 2048L * 2048L;

}  // namespace

BuildResult buildNavMesh(const NavMeshBuildInput& in, const NavMeshBuildSettings& s) {
  BuildResult out;
  // Moves the one result out with its reason filled in, so a call must be followed by a return.
  // out.mesh is still null then, because it is set after the last check.
  auto fail = [&out](std::string why) {
    out.error = std::move(why);
    return std::move(out);
  };
  if (in.empty()) return fail("no walkable geometry");
  // The three negated comparisons also turn down NaN, which a plain <= 0 would let through. A
  // radius of zero is allowed and erodes nothing.
  if (!(s.cellSize > 0) || !(s.cellHeight > 0) || !(s.agentHeight > 0) || s.agentRadius < 0)
    return fail("cell size, cell height and agent height must be positive");

  const int nverts = int(in.vertices.size());
  const int ntris = int(in.triangles.size() / 3);
  const float* verts = &in.vertices[0].x;

  rcConfig cfg{};
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.agentMaxSlope;
  // Height and radius round up, climb rounds down, so the agent is not let through where it would
  // not fit. With ch and cs 0.25, a height of 1.8 becomes 8 cells (from 7.2), a climb of 0.4
  // becomes 1 (from 1.6) and a radius of 0.6 becomes 3 (from 2.4).
  cfg.walkableHeight = int(std::ceil(s.agentHeight / cfg.ch));
  cfg.walkableClimb = int(std::floor(s.agentMaxClimb / cfg.ch));
  cfg.walkableRadius = int(std::ceil(s.agentRadius / cfg.cs));
  cfg.maxEdgeLen = int(s.maxEdgeLength / cfg.cs);
  cfg.maxSimplificationError = s.maxSimplificationError;
  // Region sizes come as ground areas in world units, while Recast counts cells: a size of 2 with
  // cs 0.5 gives 2 / 0.25 = 8 cells.
  cfg.minRegionArea = int(s.minRegionSize / (cfg.cs * cfg.cs));
  cfg.mergeRegionArea = int(s.mergeRegionSize / (cfg.cs * cfg.cs));
  cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
  cfg.detailSampleDist = s.detailSampleDistance < 0.9f * cfg.cs ? 0 : s.detailSampleDistance;
  cfg.detailSampleMaxError = s.detailSampleMaxError;
  rcCalcBounds(verts, nverts, cfg.bmin, cfg.bmax);
  // Room above the highest surface for the agent, so tops of boxes stay walkable.
  cfg.bmax[1] += s.agentHeight;
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  if (cfg.width <= 0 || cfg.height <= 0) return fail("the geometry has no extent in x or z");
  if (long(cfg.width) * long(cfg.height) > kMaxCells)
    return fail(format("grid of %d x %d cells is too large; use a larger cell size", cfg.width, cfg.height));

  rcContext ctx(false);

  // Walkability by slope, either side up: triangle lists need no particular winding.
  std::vector<unsigned char> areas(ntris, RC_NULL_AREA);
  const float cosSlope = std::cos(s.agentMaxSlope * 3.14159265f / 180.f);
  for (int t = 0; t < ntris; ++t) {
    const Vec3& a = in.vertices[in.triangles[3 * t]];
    const Vec3& b = in.vertices[in.triangles[3 * t + 1]];
    const Vec3& c = in.vertices[in.triangles[3 * t + 2]];
    Vec3 n = glm::cross(b - a, c - a);
    float len = glm::length(n);
    if (len <= 0) continue;
    // The normal's share along y is the cosine of the slope. At a limit of 45 degrees the bound is
    // about 0.707, so a normal of (0, 0.8, 0.6) passes, and fabs lets (0, -0.8, 0.6) pass too.
    if (std::fabs(n.y) / len >= cosSlope) {
      // Triangles past the end of triangleAreas, and areas out of range, fall back to area 0.
      int area = t < int(in.triangleAreas.size()) ? in.triangleAreas[t] : 0;
      if (area < 0 || area >= kNavMeshAreaCount) area = 0;
      areas[t] = static_cast<unsigned char>(area + 1);  // Recast's 0 means "not walkable"
    }
  }

  std::unique_ptr<rcHeightfield, HeightfieldDel> solid(rcAllocHeightfield());
  if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    return fail("out of memory for the height field");
  if (!rcRasterizeTriangles(&ctx, verts, nverts, in.triangles.data(), areas.data(), ntris, *solid,
                            cfg.walkableClimb))
    return fail("could not rasterise the triangles");
  // The filters change the same area marks, so their order counts: low steps are made walkable
  // first, then ledges and spans with too little headroom are taken away.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

  std::unique_ptr<rcCompactHeightfield, CompactDel> chf(rcAllocCompactHeightfield());
  if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf))
    return fail("could not build the compact height field");
  solid.reset();

  // Obstacles before erosion, so the agent radius is kept from them as from walls.
  std::vector<float> poly;
  for (const auto& o : in.obstacles) {
    if (o.footprint.size() < 3) continue;
    poly.clear();
    for (const Vec3& p : o.footprint) {
      poly.push_back(p.x);
      poly.push_back(o.minY);
      poly.push_back(p.z);
    }
    // The band starts one climb below the footprint, so floor slightly under minY is cut as well:
    // minY 1 with a climb of 0.4 cuts surfaces from 0.6 up to maxY.
    rcMarkConvexPolyArea(&ctx, poly.data(), int(o.footprint.size()), o.minY - s.agentMaxClimb, o.maxY,
                         RC_NULL_AREA, *chf);
  }
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) return fail("could not erode the walkable area");
  // Regions are grown from this distance field, so it has to follow the last change to the
  // walkable areas.
  if (!rcBuildDistanceField(&ctx, *chf)) return fail("could not build the distance field");
  if (!rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea))
    return fail("could not build regions");

  std::unique_ptr<rcContourSet, ContourDel> cset(rcAllocContourSet());
  if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset))
    return fail("could not build contours");
  std::unique_ptr<rcPolyMesh, PolyMeshDel> pmesh(rcAllocPolyMesh());
  if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh))
    return fail("could not build polygons");
  std::unique_ptr<rcPolyMeshDetail, DetailDel> dmesh(rcAllocPolyMeshDetail());
  if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh))
    return fail("could not build the height detail");
  if (pmesh->npolys == 0) return fail("no walkable surface is large enough for the agent");
  // Detour polygons index vertices with 16 bits, and dtCreateNavMeshData() refuses 0xffff or more.
  if (pmesh->nverts >= 0xffff) return fail("too many vertices for one tile; use a larger cell size");

  // Area index a lives in Recast area a + 1; Detour polygons carry the index and the flag bit.
  for (int i = 0; i < pmesh->npolys; ++i) {
    int a = pmesh->areas[i] == RC_NULL_AREA ? 0 : pmesh->areas[i] - 1;
    if (a >= kNavMeshAreaCount) a = 0;
    pmesh->areas[i] = static_cast<unsigned char>(a);
    // Flags are 16 bits wide, so an area index must stay below 16 to have a bit of its own; area 3
    // gives flag 8.
    pmesh->flags[i] = static_cast<unsigned short>(1u << a);
  }

  // Rasterising puts the top of every span one cell above a flat surface; take that cell back so
  // agents stand on the geometry rather than above it.
  for (int i = 0; i < dmesh->nverts; ++i) dmesh->verts[3 * i + 1] -= cfg.ch;
  // Detour places polygon vertices at bmin plus their cell coordinates, so lowering the bounds
  // lowers the polygons. The detail vertices are absolute and needed their own shift by the same
  // cell.
  pmesh->bmin[1] -= cfg.ch;
  pmesh->bmax[1] -= cfg.ch;

  dtNavMeshCreateParams params{};
  params.verts = pmesh->verts;
  params.vertCount = pmesh->nverts;
  params.polys = pmesh->polys;
  params.polyAreas = pmesh->areas;
  params.polyFlags = pmesh->flags;
  params.polyCount = pmesh->npolys;
  params.nvp = pmesh->nvp;
  params.detailMeshes = dmesh->meshes;
  params.detailVerts = dmesh->verts;
  params.detailVertsCount = dmesh->nverts;
  params.detailTris = dmesh->tris;
  params.detailTriCount = dmesh->ntris;
  params.walkableHeight = s.agentHeight;
  params.walkableRadius = s.agentRadius;
  params.walkableClimb = s.agentMaxClimb;
  rcVcopy(params.bmin, pmesh->bmin);
  rcVcopy(params.bmax, pmesh->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;

  unsigned char* data = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&params, &data, &size)) return fail("could not create the Detour mesh data");
  dtNavMesh* mesh = dtAllocNavMesh();
  if (!mesh) {
    dtFree(data);
    return fail("out of memory for the Detour mesh");
  }
  // DT_TILE_FREE_DATA hands data to the mesh once init() succeeds, so dtFreeNavMesh() later frees
  // both; on failure the buffer still belongs to this function.
  if (dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA))) {
    dtFree(data);
    dtFreeNavMesh(mesh);
    return fail("could not initialise the Detour mesh");
  }
  out.mesh = mesh;
  out.polygons = pmesh->npolys;
  return out;
}

}  // namespace engine::nav_detail
