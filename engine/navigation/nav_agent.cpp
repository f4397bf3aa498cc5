// NavMeshAgent: a crowd member that moves its scene object over the navigation mesh.
#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/navigation/nav_impl.h"

namespace engine {
namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vec3 vec(const float* p) { return Vec3(p[0], p[1], p[2]); }

}  // namespace

void NavMeshAgent::describe(Fields& f) {
  f("radius", radius);
  f("height", height);
  f("speed", speed);
  f("acceleration", acceleration);
  f("angularSpeed", angularSpeed);
  f("stoppingDistance", stoppingDistance);
  f("baseOffset", baseOffset);
  f("updateRotation", updateRotation);
  f("areaMask", areaMask);
}

// The token is kept beside the pointer so that system() can tell when the navigation system has
// been destroyed and return null.
void NavMeshAgent::whenEnabled() {
  system_ = world().system<NavMesh>();
  if (!system_) {
    Log::error("NavMeshAgent: '" + name() + "': the world has no navigation system", &object());
    return;
  }
  systemToken_ = system_->token_;
  system_->addAgent(*this);
}

// removeAgent needs crowdIndex_ to free the crowd slot, so the index is cleared after it. stopped_
// is left alone: an agent disabled while stopped is still stopped when enabled again.
void NavMeshAgent::whenDisabled() {
  if (NavMesh* nav = system()) nav->removeAgent(*this);
  crowdIndex_ = -1;
  hasDestination_ = false;
  arrived_ = false;
}

bool NavMeshAgent::setDestination(const Vec3& target) {
  NavMesh* nav = system();
  if (!nav || !isActiveAndEnabled()) {
    Log::warning("NavMeshAgent: '" + name() + "': setDestination on a disabled agent", &object());
    return false;
  }
  if (!finite(target)) {
    // Both destination failures share this flag, so a caller that repeats a bad target each frame
    // logs once until a request succeeds.
    if (!warnedDestination_)
      Log::warning("NavMeshAgent: '" + name() + "': destination is not a finite point", &object());
    warnedDestination_ = true;
    resetPath();
    return false;
  }
  destination_ = target;
  hasDestination_ = true;
  arrived_ = false;
  // Not placed yet (the mesh is about to be built): the request is made once it is.
  if (crowdIndex_ < 0) return true;
  return applyMoveRequest();
}

// Turns the agent's flags into one crowd request: no destination clears the target, stopped or
// arrived asks for zero velocity, anything else asks for a path. NavMesh::place calls it too,
// which is how a destination set before placement or kept through a rebuild takes effect.
bool NavMeshAgent::applyMoveRequest() {
  NavMesh* nav = system();
  if (!nav || crowdIndex_ < 0 || !nav->impl_->crowd) return false;
  dtCrowd* crowd = nav->impl_->crowd;
  if (!hasDestination_) {
    crowd->resetMoveTarget(crowdIndex_);
    return true;
  }
  if (stopped_ || arrived_) {
    const float zero[3] = {0, 0, 0};
    // Zero velocity replaces the crowd's target, but destination_ and hasDestination_ stay, so
    // setStopped(false) can ask for the path again.
    crowd->requestMoveVelocity(crowdIndex_, zero);
    return true;
  }
  float r = std::max(radius, 0.1f);
  // Half extents of the search box. Radius 0.5 and height 2 give 3 units sideways and 4 up and
  // down.
  const float ext[3] = {2.f + 2.f * r, std::max(4.f, 2.f * height), 2.f + 2.f * r};
  dtPolyRef ref = 0;
  float nearest[3];
  nav->impl_->query->findNearestPoly(&destination_.x, ext, crowd->getFilter(filterIndex_), &ref, nearest);
  if (!ref) {
    if (!warnedDestination_)
      Log::warning(format("NavMeshAgent: '%s': destination (%.2f, %.2f, %.2f) is not on the navigation mesh",
                          name().c_str(), destination_.x, destination_.y, destination_.z),
                   &object());
    warnedDestination_ = true;
    hasDestination_ = false;
    crowd->resetMoveTarget(crowdIndex_);
    return false;
  }
  warnedDestination_ = false;
  // From here on destination() returns the point on the mesh, not the one the caller gave.
  destination_ = vec(nearest);
  crowd->requestMoveTarget(crowdIndex_, ref, nearest);
  return true;
}

void NavMeshAgent::setStopped(bool stopped) {
  if (stopped_ == stopped) return;
  stopped_ = stopped;
  applyMoveRequest();
}

void NavMeshAgent::resetPath() {
  hasDestination_ = false;
  arrived_ = false;
  applyMoveRequest();
}

// The sampling comes first because it may rebuild the mesh and place agents anew, and because a
// miss must leave the agent as it was. The destination is dropped before place(), which would
// otherwise request it again.
bool NavMeshAgent::warp(const Vec3& position) {
  NavMesh* nav = system();
  if (!nav || !isActiveAndEnabled() || !finite(position)) return false;
  auto hit = nav->samplePosition(position, 2.f + std::max(radius, 0.f));
  if (!hit) return false;
  nav->unplace(*this);
  hasDestination_ = false;
  arrived_ = false;
  transform().setPosition(hit->position + Vec3(0, baseOffset, 0));
  return nav->place(*this);
}

const dtCrowdAgent* NavMeshAgent::crowdAgent() const {
  NavMesh* nav = system();
  if (!nav || crowdIndex_ < 0 || !nav->impl_->crowd) return nullptr;
  return nav->impl_->crowd->getAgent(crowdIndex_);
}

// Adds up the legs through the corners the crowd has worked out. When those stop short of the end,
// the rest is taken as a straight line from the last corner to the target, so the result can be
// less than the real way round.
float NavMeshAgent::remainingDistance() const {
  const dtCrowdAgent* ca = crowdAgent();
  if (!ca || !hasDestination_) return 0;
  Vec3 pos = vec(ca->npos);
  switch (ca->targetState) {
    case DT_CROWDAGENT_TARGET_VALID: {
      float d = 0;
      Vec3 at = pos;
      for (int i = 0; i < ca->ncorners; ++i) {
        Vec3 c = vec(&ca->cornerVerts[3 * i]);
        d += glm::length(c - at);
        at = c;
      }
      bool ends = ca->ncorners > 0 && (ca->cornerFlags[ca->ncorners - 1] & DT_STRAIGHTPATH_END);
      if (!ends) d += glm::length(vec(ca->corridor.getTarget()) - at);
      return d;
    }
    case DT_CROWDAGENT_TARGET_FAILED:
    case DT_CROWDAGENT_TARGET_NONE:
      return 0;
    default:  // pending, stopped or arrived: the straight distance is the best estimate
      return glm::length(destination_ - pos);
  }
}

// The velocity state counts as a path because a stopped or arrived agent waits in it with its
// destination kept.
bool NavMeshAgent::hasPath() const {
  const dtCrowdAgent* ca = crowdAgent();
  if (!ca || !hasDestination_) return false;
  return ca->targetState == DT_CROWDAGENT_TARGET_VALID || ca->targetState == DT_CROWDAGENT_TARGET_VELOCITY;
}

// A destination without a crowd record is pending too: the request goes out when the agent is
// placed.
bool NavMeshAgent::pathPending() const {
  if (!hasDestination_) return false;
  const dtCrowdAgent* ca = crowdAgent();
  if (!ca) return true;
  return ca->targetState == DT_CROWDAGENT_TARGET_REQUESTING ||
         ca->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
         ca->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

Vec3 NavMeshAgent::velocity() const {
  const dtCrowdAgent* ca = crowdAgent();
  return ca ? vec(ca->vel) : Vec3(0);
}

}  // namespace engine
