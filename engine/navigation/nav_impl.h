// Internal to the navigation module: the Detour objects behind NavMesh.
#pragma once

#include <vector>

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include "engine/navigation/navigation.h"

namespace engine {

struct NavMesh::Impl {
  dtNavMesh* mesh = nullptr;
  dtNavMeshQuery* query = nullptr;
  dtCrowd* crowd = nullptr;
  int polygons = 0;
  std::vector<int> filterMasks;  // crowd query filter i includes the areas of filterMasks[i]

  ~Impl();
  void reset();
  // The crowd filter for an area mask, made on first use (the first filter when all are taken).
  int filterFor(int mask);
};

namespace nav_detail {

inline dtCrowdAgentParams agentParams(const NavMeshAgent& a, int filter) {
  dtCrowdAgentParams p{};
  p.radius = a.radius > 0 ? a.radius : 0.01f;
  p.height = a.height > 0 ? a.height : 0.01f;
  p.maxAcceleration = a.acceleration > 0 ? a.acceleration : 0;
  p.maxSpeed = a.speed > 0 ? a.speed : 0;
  p.collisionQueryRange = p.radius * 12.f;
  p.pathOptimizationRange = p.radius * 30.f;
  p.separationWeight = 2.f;
  p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION |
                  DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
  p.obstacleAvoidanceType = 0;
  p.queryFilterType = static_cast<unsigned char>(filter);
  p.userData = nullptr;
  return p;
}

inline bool sameParams(const dtCrowdAgentParams& a, const dtCrowdAgentParams& b) {
  return a.radius == b.radius && a.height == b.height && a.maxAcceleration == b.maxAcceleration &&
         a.maxSpeed == b.maxSpeed && a.collisionQueryRange == b.collisionQueryRange &&
         a.pathOptimizationRange == b.pathOptimizationRange && a.separationWeight == b.separationWeight &&
         a.updateFlags == b.updateFlags && a.obstacleAvoidanceType == b.obstacleAvoidanceType &&
         a.queryFilterType == b.queryFilterType;
}

}  // namespace nav_detail
}  // namespace engine
