// The level events: what GameManager reports to the analytics services when a level starts
// and ends, at tutorial steps, and the example event a scene may bind to a control.
//
// The social SDK and the game-analytics SDK are reached through the event router
// (EventScript); the publisher SDK is called here, through the level handle kept in
// levelEvent from the start to the end of the level. Parameter dictionaries keep their
// insertion order; integers are 32-bit integers and texts stay texts.
#include <climits>
#include <memory>
#include <string>

#include "engine/core/log.h"
#include "events/event_script.h"
#include "framework/sa.h"
#include "gameplay/game_manager.h"

namespace gameplay {

using engine::services::Params;
using engine::services::PublisherSdk;
using StandardAssets::EventScript;
using StandardAssets::SA;

namespace {

// The level spawner that holds the numbers the reports carry; null (with one error line
// naming the report left out) when the scene has none.
LevelSpawnManager* spawnerFor(const char* report) {
  LevelSpawnManager* spawner = LevelSpawnManager::scr.get();
  if (!spawner)
    engine::Log::error(std::string("SA: no LevelSpawnManager in the scene; the ") + report +
                       " is not reported");
  return spawner;
}

StandardAssets::SaveData& saveRecord() {
  if (!SA::SaveData) {
    engine::Log::warning("SA: no save record loaded; level starts are counted in a fresh record");
    SA::SaveData = std::make_shared<StandardAssets::SaveData>();
  }
  return *SA::SaveData;
}

}  // namespace

void GameManager::EventLevelStart() {
  LevelSpawnManager* spawner = spawnerFor("level start");
  if (!spawner) return;
  StandardAssets::SaveData& save = saveRecord();

  Params infos;
  infos.add("level_number", spawner->levelNumber);
  infos.add("level_name", spawner->levelName);
  if (save.levelStarts < INT_MAX) save.levelStarts += 1;  // a damaged count must not overflow
  infos.add("level_count", save.levelStarts);
  infos.add("level_loop", spawner->loops + 1);
  infos.add("level_random", std::string("False"));
  infos.add("level_type", std::string("normal"));
  // Stored at once, so that a level left by quitting the game is still counted.
  SA::Save();

  EventScript::LevelStart(infos);
  EventScript::LevelStart("levelStart_" + EventScript::FormatLevel(spawner->levelNumber));

  levelEvent = PublisherSdk::instance().level(SA::GetLevel() + 1);
  levelEvent->start();
}

void GameManager::EventLevelEnd(bool win) {
  LevelSpawnManager* spawner = spawnerFor("level end");
  if (!spawner) return;
  const int levelStarts = SA::SaveData ? SA::SaveData->levelStarts : 0;

  Params infos;
  infos.add("level_number", spawner->levelNumber);
  infos.add("level_name", spawner->levelName);
  infos.add("level_count", levelStarts);
  infos.add("level_loop", spawner->loops + 1);
  infos.add("result", std::string(win ? "win" : "lose"));
  infos.add("continue", 0);
  infos.add("level_random", std::string("False"));
  infos.add("level_type", std::string("normal"));
  infos.add("progress", 100);  // also for a loss

  EventScript::LevelEnd(infos);
  EventScript::LevelEnd(spawner->levelNumber, win);

  // Without a reported start in this scene there is no handle, and the publisher hears nothing.
  if (levelEvent) {
    if (win)
      levelEvent->complete();
    else
      levelEvent->fail();
  }
}

void GameManager::EventTutorial(std::string step) {
  LevelSpawnManager* spawner = spawnerFor("tutorial step");
  if (!spawner) return;
  Params infos;
  infos.add("level_number", spawner->levelNumber);
  infos.add("step_name", std::move(step));
  EventScript::CustomEvent("tutorial", infos);
  EventScript::CustomEvent("tutorial");
}

void GameManager::EventCustomExample() {
  LevelSpawnManager* spawner = spawnerFor("example event");
  if (!spawner) return;
  Params infos;
  infos.add("level_number", spawner->levelNumber);
  EventScript::CustomEvent("exampleEventName", infos);
  EventScript::CustomEvent("exampleEventName");
}

}  // namespace gameplay
