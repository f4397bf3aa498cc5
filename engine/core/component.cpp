// Components; see component.h.
#include "engine/core/component.h"

#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace engine {

// Forwards a component's requests to the world that runs it, reached through the owning object,
// while the enabled and paused flags are kept here and work without an owner.
Component::~Component() = default;

void Component::everyFrame() {}
void Component::afterEveryFrame() {}

Transform& Component::transform() const { return object_->transform(); }
World& Component::world() const { return object_->world(); }
const std::string& Component::name() const { return object_->name(); }

void Component::setEnabled(bool enabled) {
  // Repeating the current state returns early, so the world hears only of real changes, and only
  // after the flag is set.
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (object_) object_->world().setComponentEnabled(*this, enabled);
}

void Component::pauseEveryFrame(bool paused) {
  if (everyFramePaused_ == paused) return;
  everyFramePaused_ = paused;
  if (object_) object_->world().setEveryFramePaused(*this, paused);
}

bool Component::isActiveAndEnabled() const {
  // A component queued for destruction counts as inactive at once, even while it still exists.
  return enabled_ && object_ && object_->activeInHierarchy() && !destroyQueued_;
}

// Routines and delayed calls go through world(), so the component must already have an owner.
RoutineId Component::startRoutine(Routine routine) { return world().startRoutine(*this, std::move(routine)); }
void Component::stopRoutine(RoutineId id) { world().stopRoutine(id); }
void Component::stopAllRoutines() { world().stopRoutinesOf(*this); }
void Component::callAfter(float seconds, std::function<void()> fn) { world().callAfter(*this, seconds, std::move(fn)); }
void Component::cancelDelayedCalls() { world().cancelDelayedCalls(*this); }

}  // namespace engine
