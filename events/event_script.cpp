// The analytics router. See event_script.h.
#include "events/event_script.h"

#include <cstdio>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "events/game_events.h"

namespace StandardAssets {

// Routes level and custom events to the analytics SDKs and the log, and times the level being
// played. One registered component holds the clock, which its frame update advances; the level
// methods reach it through eventScript. A level start is sent first and then restarts the clock,
// while a level end with parameters stops the clock first, so that the time goes out with them. A
// level's parameter set goes to the social SDK and its id to the game analytics SDK; a custom
// event with parameters goes to both.
engine::Event<> GameEvents::onStart;
engine::Event<bool> GameEvents::onEnd;

using engine::services::GameAnalyticsSdk;
using engine::services::ProgressionStatus;
using engine::services::SocialSdk;

bool EventScript::debug = true;
engine::Ref<EventScript> EventScript::eventScript;

void EventScript::whenCreated() {
  // The first live router keeps the place. Once it is destroyed, the reference is no longer alive
  // and the next one created takes over.
  if (eventScript.alive() && eventScript.get() != this) {
    setEnabled(false);  // a router is already registered; this one stays inert
    return;
  }
  eventScript = this;
}

void EventScript::afterEveryFrame() {
  // Unscaled time, so slow motion does not shorten the measured level.
  if (startCountLevelTime_) _levelTime += world().time().unscaledDeltaTime;
}

float EventScript::StartCountLevelTime(bool start) {
  EventScript* r = eventScript.get();
  if (!r) {
    engine::Log::warning("SA: no event router registered; the level is not timed");
    return 0;
  }
  // Only a start resets the total. A stop keeps it, so stopping twice returns the same time.
  if (start) r->_levelTime = 0;
  r->startCountLevelTime_ = start;
  return r->_levelTime;
}

// Pads to at least four digits, with the sign outside the padding: 7 gives "0007", -7 gives
// "-0007" and 12345 stays "12345".
std::string EventScript::FormatLevel(int level) {
  char buffer[16];
  if (level < 0)
    std::snprintf(buffer, sizeof buffer, "-%04d", -level);
  else
    std::snprintf(buffer, sizeof buffer, "%04d", level);
  return buffer;
}

void EventScript::LevelStart(Params& infos) {
  SendLevelStart(infos);
  DebugValues("level_start", &infos);
  StartCountLevelTime(true);
}

void EventScript::LevelStart(const std::string& eventName) {
  SendLevelStart(eventName);
  DebugValues(eventName, nullptr);
  StartCountLevelTime(true);
}

void EventScript::LevelEnd(Params& infos) {
  // The cast drops the fraction, so 59.9 seconds are reported as 59. With no router registered the
  // time is 0.
  const int seconds = static_cast<int>(StartCountLevelTime(false));
  if (!infos.add("time", seconds)) {
    engine::Log::error("SA: the level-end parameters already hold \"time\"; it is replaced by the measured time");
    infos.set("time", seconds);
  }
  const engine::services::ParamValue* result = infos.find("result");
  // A missing result, or one whose text is not exactly "win", counts as a failure. Both branches
  // send the same "levelFinish" event, so the outcome is told apart by the parameters.
  if (result && engine::services::textOf(*result) == "win")
    SendLevelCompleted(infos);
  else
    SendLevelFailed(infos);
  DebugValues("level_finish", &infos);
}

void EventScript::LevelEnd(int level, bool win) {
  const std::string id = (win ? "levelComplete_" : "levelFail_") + FormatLevel(level);
  GameAnalyticsSdk::instance().newProgressionEvent(win ? ProgressionStatus::complete : ProgressionStatus::fail, id);
  DebugValues(id, nullptr);
}

void EventScript::CustomEvent(const std::string& eventName, Params& infos) {
  SendCustomEvent(eventName, infos);
  DebugValues(eventName, &infos);
}

void EventScript::CustomEvent(const std::string& eventName) { DebugValues(eventName, nullptr); }

// Drops the listeners, so that callbacks bound to the scene being left are not raised in the next
// one.
void EventScript::NextScene() {
  GameEvents::onStart.clear();
  GameEvents::onEnd.clear();
}

void EventScript::DebugValues(const std::string& message, const Params* parameters) {
  if (!debug) return;
  std::string text = message + "\n";
  if (parameters)
    for (const auto& [key, value] : *parameters) text += key + " = " + engine::services::textOf(value) + "\n";
  engine::Log::info(text);
}

void EventScript::SendLevelStart(const Params& info) { SocialSdk::instance().logAppEvent("levelStart", std::nullopt, info); }
void EventScript::SendLevelStart(const std::string& eventName) {
  GameAnalyticsSdk::instance().newProgressionEvent(ProgressionStatus::start, eventName);
}
void EventScript::SendLevelCompleted(const Params& info) {
  SocialSdk::instance().logAppEvent("levelFinish", std::nullopt, info);
}
void EventScript::SendLevelCompleted(const std::string& eventName) {
  GameAnalyticsSdk::instance().newProgressionEvent(ProgressionStatus::complete, eventName);
}
void EventScript::SendLevelFailed(const Params& info) {
  SocialSdk::instance().logAppEvent("levelFinish", std::nullopt, info);
}
void EventScript::SendLevelFailed(const std::string& eventName) {
  GameAnalyticsSdk::instance().newProgressionEvent(ProgressionStatus::fail, eventName);
}
void EventScript::SendCustomEvent(const std::string& eventName, const Params& info) {
  GameAnalyticsSdk::instance().newDesignEvent(eventName, info, false);
  SocialSdk::instance().logAppEvent(eventName, std::nullopt, info);
}

void EventScript::ClearHubs() {
  debug = true;
  // With the reference empty, the next router created can register itself.
  eventScript = nullptr;
}

}  // namespace StandardAssets
