// AdScript: the advertising facade. No advertising service is attached, so its operations are
// empty, except that a rewarded request is granted at once when rewards are free.
#pragma once

#include <functional>
#include <string>

#include "engine/core/component.h"

namespace StandardAssets {

class AdScript : public engine::Component {
  KM_COMPONENT(AdScript)
 public:
  static bool adsActive;
  static bool isRewardReady;
  static std::function<void(bool)> afterInter;
  static std::function<void(bool)> onReward;

  static void StartInterstitial(const std::string& /*s*/) {}
  static void StartReward(const std::string& s);
  static void StartBanner() {}
  static void StopBanner() {}

  // Rewarded requests are granted at once while set.
  static bool rewardsFree;

  // Back to the start-up state (when the world of the hubs is gone).
  static void ClearHubs();
};

}  // namespace StandardAssets
