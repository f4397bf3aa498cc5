// The advertising facade. See ad_script.h.
#include "events/ad_script.h"

namespace StandardAssets {

// Holds the shared advertising flags and callbacks, and answers a reward request with success when
// rewards are free.
bool AdScript::adsActive = false;
bool AdScript::isRewardReady = false;
std::function<void(bool)> AdScript::afterInter;
std::function<void(bool)> AdScript::onReward;
bool AdScript::rewardsFree = false;

void AdScript::StartReward(const std::string& /*s*/) {
  if (!rewardsFree) return;
  // Taken out and cleared before the call, so a callback that sets a new onReward does not lose
  // it.
  auto reward = std::move(onReward);
  onReward = nullptr;
  if (reward) reward(true);
}

void AdScript::ClearHubs() {
  adsActive = false;
  isRewardReady = false;
  afterInter = nullptr;
  onReward = nullptr;
  rewardsFree = false;
}

}  // namespace StandardAssets
