// EventScript: the single entry point for analytics. Level starts, level ends and custom
// events go to the social SDK and the game-analytics SDK; the router times the level in real
// seconds and, while `debug` is set, writes a readable dump of every report to the log. It also
// drops the game start/end subscribers when a scene is left.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/services/analytics.h"

namespace StandardAssets {

using Params = engine::services::Params;

class EventScript : public engine::Component {
  KM_COMPONENT(EventScript)
 public:
  static bool debug;
  static engine::Ref<EventScript> eventScript;
  float _levelTime = 0;

  static void LevelStart(Params& infos);
  static void LevelStart(const std::string& eventName);
  static void LevelEnd(Params& infos);
  static void LevelEnd(int level, bool win);
  static void CustomEvent(const std::string& eventName, Params& infos);
  static void CustomEvent(const std::string& eventName);
  static void NextScene();
  static void LoadSceneFinished() {}
  static void ShowBanner() {}
  static void HideBanner() {}

  // "0000": at least four digits, zero-padded on the left.
  static std::string FormatLevel(int level);

  void whenCreated() override;
  void afterEveryFrame() override;

  // Back to the start-up state (when the world of the hubs is gone).
  static void ClearHubs();

 private:
  static float StartCountLevelTime(bool start);
  static void DebugValues(const std::string& message, const Params* parameters);
  static void SendLevelStart(const Params& info);
  static void SendLevelStart(const std::string& eventName);
  static void SendLevelCompleted(const Params& info);
  static void SendLevelCompleted(const std::string& eventName);
  static void SendLevelFailed(const Params& info);
  static void SendLevelFailed(const std::string& eventName);
  static void SendCustomEvent(const std::string& eventName, const Params& info);

  bool startCountLevelTime_ = false;
};

}  // namespace StandardAssets
