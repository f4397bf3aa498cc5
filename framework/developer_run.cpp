// Developer runs. See developer_run.h.
#include "framework/developer_run.h"

#include "engine/core/scene_object.h"

namespace StandardAssets {

// Reads the world's DeveloperRun flag, on which DeveloperOnly decides; a world without that system
// counts as a player's run.
bool isDeveloperRun(const engine::World& world) {
  const DeveloperRun* d = world.system<DeveloperRun>();
  return d && d->on();
}

void DeveloperOnly::whenCreated() {
  if (!isDeveloperRun(world())) object().setActive(false);
}

}  // namespace StandardAssets
