// Developer runs (knotmerge --developer): only they show the way to the developer panel, which
// can change or reset the player's progress. In a player's run no tap can reach it.
//
//   DeveloperOnly     deactivates its scene object when created, unless this is a developer run
#pragma once

#include "engine/core/component.h"
#include "engine/core/world.h"

namespace StandardAssets {

class DeveloperRun : public engine::System {
 public:
  explicit DeveloperRun(bool on) : on_(on) {}
  bool on() const { return on_; }

 private:
  bool on_;
};

// True only in a world set up as a developer run.
bool isDeveloperRun(const engine::World& world);

class DeveloperOnly : public engine::Component {
  KM_COMPONENT(DeveloperOnly)
 public:
  void whenCreated() override;
};

}  // namespace StandardAssets
