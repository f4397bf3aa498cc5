// Internal to the navigation module: the Recast build of one Detour mesh.
#pragma once

#include <string>

#include "engine/navigation/navigation.h"

class dtNavMesh;

namespace engine::nav_detail {

struct BuildResult {
  dtNavMesh* mesh = nullptr;  // owned by the caller (dtFreeNavMesh); null on failure
  int polygons = 0;
  std::string error;          // why there is no mesh
};

BuildResult buildNavMesh(const NavMeshBuildInput& input, const NavMeshBuildSettings& settings);

}  // namespace engine::nav_detail
