// The level events: the records a level start, win and loss leave on the three analytics
// services (in memory and in the data folder), the four-digit progression ids, the level-start
// count in the save file, the level time in real seconds, and what is reported when the router,
// the level spawner or the start is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_file.h"
#include "engine/core/world.h"
#include "engine/render/render_system.h"
#include "engine/services/analytics.h"
#include "engine/services/data_folder.h"
#include "events/event_script.h"
#include "framework/sa.h"
#include "framework/save_data.h"
#include "gameplay/game_manager.h"
#include "gameplay/camera_control.h"
#include "gameplay/gameplay.h"
#include "ui/ui_event.h"

namespace {

using namespace gameplay;
using engine::services::GameAnalyticsSdk;
using engine::services::OrderedJson;
using engine::services::PublisherSdk;
using engine::services::SocialSdk;
using StandardAssets::EventScript;
using StandardAssets::SA;

// Turns records into the compact text the tests compare. The comparison therefore covers key order
// and value types as well as content, for example 10 against "10". Each record is copied by the
// loop, so dropping "t" leaves the service's own record whole for expectFilesMatchMemory.
std::vector<std::string> dumpsWithoutTime(const std::vector<OrderedJson>& records) {
  std::vector<std::string> out;
  for (OrderedJson r : records) {
    r.erase("t");
    out.push_back(r.dump());
  }
  return out;
}

// A game scene with the numbers of `levelCount` 10 and tutorial levels {1, 2}: the event
// router on a boot object (unless left out), a level spawner with ten templates, and a game
// manager, all past their first frame. Analytics and the save file go to a scratch folder.
class LevelEventsTest : public ::testing::Test {
 protected:
  // Clears what is static before the world exists: the hubs, the analytics records, the data
  // folder and the save record all outlive a single test. The gameplay types are registered last,
  // and scene() relies on that when it adds its components.
  void SetUp() override {
    // The random suffix keeps test processes running at the same time out of each other's folder;
    // the tests read files back and would otherwise see foreign lines.
    dataDir = (std::filesystem::temp_directory_path() /
               ("km-level-events-" + std::to_string(std::random_device{}())))
                  .string();
    std::filesystem::create_directories(dataDir);
    SA::Hide::ClearHubs();
    EventScript::ClearHubs();
    engine::services::resetAnalytics();
    engine::services::setDataFolder(dataDir);
    // A fresh record per test, since SA::SaveData is static and would carry the level and start
    // count over from the test before.
    SA::SaveData = std::make_shared<StandardAssets::SaveData>();
    // Made before the world, so messages logged while the world is built and its types are
    // registered are captured too.
    capture = std::make_unique<engine::LogCapture>();
    world = std::make_unique<engine::World>();
    engine::registerRender(*world, true, 450, 800);
    registerGameplayTypes(*world);
  }
  // The world goes first, while the log capture, the analytics and the hubs its components may use
  // are still there. The folder is deleted last, once nothing of the test is left to write into
  // it.
  void TearDown() override {
    world.reset();
    capture.reset();
    engine::services::resetAnalytics();
    EventScript::ClearHubs();
    SA::Hide::ClearHubs();
    std::filesystem::remove_all(dataDir);
  }

  // The scene for saved level index `level` with `levelStarts` starts counted so far.
  void scene(int level, int levelStarts, bool withRouter = true, bool withSpawner = true) {
    // The saved level counts from zero while the reports count from one: saved index 9 is reported
    // as level_number 10.
    SA::SaveData->level = level;
    SA::SaveData->levelStarts = levelStarts;
    if (withRouter) world->createObject("Boot").addComponent<EventScript>();
    if (withSpawner) {
      for (int k = 1; k <= 10; ++k) {
        // Each template holds one named, otherwise empty object, enough for the spawner to find
        // something under every path. The braces nest as list, object and pair, giving
        // [{"name":"Level 1"}] for k = 1.
        auto t = std::make_shared<engine::Template>();
        t->objects = nlohmann::json::array({{{"name", "Level " + std::to_string(k)}}});
        world->resources().add(LevelSpawnManager::templatePath(k), t);
      }
      auto& spawner = world->createObject("Level Spawner").addComponent<LevelSpawnManager>();
      // With levels 1 and 2 played once, the other eight repeat. Saved index 10 gives (10 - 2) / 8
      // = 1 finished loop and (10 - 2) mod 8 = 0, so it is template 3 in loop 2.
      spawner.levelCount = 10;
      spawner.tutorialLevels = {1, 2};
    }
    // Created after the router and the spawner, then given one frame, so all of them are past
    // their first frame before a test starts or ends a level.
    manager = &world->createObject("Game Manager").addComponent<GameManager>();
    frames(1);
  }
  void frames(int n, float dt = 1.f / 60) { world->stepFrames(n, dt); }

  // Reads a file of one JSON record per line. A file that does not exist yields an empty list,
  // which equals a service that recorded nothing; a broken line makes parse throw and fails the
  // test.
  std::vector<OrderedJson> fileLines(const std::string& name) {
    std::ifstream in(dataDir + "/analytics/" + name);
    std::vector<OrderedJson> out;
    for (std::string line; std::getline(in, line);) out.push_back(OrderedJson::parse(line));
    return out;
  }
  // Compares the full records, "t" included, so a file has to hold exactly what its service keeps
  // in memory, in the same order.
  void expectFilesMatchMemory() {
    EXPECT_EQ(fileLines("social.jsonl"), SocialSdk::instance().records());
    EXPECT_EQ(fileLines("game-analytics.jsonl"), GameAnalyticsSdk::instance().records());
    EXPECT_EQ(fileLines("publisher.jsonl"), PublisherSdk::instance().records());
  }

  std::string dataDir;
  std::unique_ptr<engine::LogCapture> capture;
  std::unique_ptr<engine::World> world;
  // Not owned: the object belongs to the world, so the pointer is valid only between scene() and
  // TearDown.
  GameManager* manager = nullptr;
};

// With startOnly the test never calls SA::EndGame, so just the start records are expected.
enum class Outcome { startOnly, win, loss };

// One saved state with what it must produce. savedLevel is the zero-based index and levelStarts
// the count before this start; the three lists hold each service's records in sending order,
// without "t".
struct RecordsCase {
  const char* name;
  int savedLevel;
  int levelStarts;
  Outcome outcome;
  std::vector<std::string> social, gameAnalytics, publisher;
};

// Found by the test framework through the argument's namespace; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const RecordsCase& c, std::ostream* os) { *os << c.name; }

class LevelRecords : public LevelEventsTest, public ::testing::WithParamInterface<RecordsCase> {};

// Plays one start and, unless the case stops there, one end, then compares whole lists, so a
// missing, extra or misplaced record fails as well as a wrong payload.
TEST_P(LevelRecords, ReachEveryServiceWithTheirPayloadsInOrder) {
  const RecordsCase& c = GetParam();
  scene(c.savedLevel, c.levelStarts);
  SA::StartGame(false);
  // The reported time is cut to whole seconds: 90 frames at 1/60 s are 1.5 s, which the finish
  // records show as 1.
  frames(90);  // 1.5 real seconds
  if (c.outcome != Outcome::startOnly) SA::EndGame(c.outcome == Outcome::win, 0, false, false);

  EXPECT_EQ(dumpsWithoutTime(SocialSdk::instance().records()), c.social);
  EXPECT_EQ(dumpsWithoutTime(GameAnalyticsSdk::instance().records()), c.gameAnalytics);
  EXPECT_EQ(dumpsWithoutTime(PublisherSdk::instance().records()), c.publisher);
  expectFilesMatchMemory();
  // The start alone raises the count: the cases that also end the level expect the same single
  // step as the one that does not.
  EXPECT_EQ(SA::SaveData->levelStarts, c.levelStarts + 1);
}

// In every case level_number is the saved index plus one and level_count the given starts plus
// one. The ids pad the number to at least four digits, so 7 becomes 0007 while 12345 keeps all
// five. SecondPassLost is the first index past the ten templates: number 11, but template 3 in
// loop 2.
INSTANTIATE_TEST_SUITE_P(
    StartWinLoss, LevelRecords,
    ::testing::Values(
        RecordsCase{"TenthLevelWon", 9, 41, Outcome::win,
                    {R"({"event":"levelStart","value":null,"params":{"level_number":10,"level_name":10,"level_count":42,"level_loop":1,"level_random":"False","level_type":"normal"}})",
                     R"({"event":"levelFinish","value":null,"params":{"level_number":10,"level_name":10,"level_count":42,"level_loop":1,"result":"win","continue":0,"level_random":"False","level_type":"normal","progress":100,"time":1}})"},
                    {R"({"kind":"progression","status":"start","id":"levelStart_0010"})",
                     R"({"kind":"progression","status":"complete","id":"levelComplete_0010"})"},
                    {R"({"level":10,"op":"start"})", R"({"level":10,"op":"complete"})"}},
        RecordsCase{"SecondPassLost", 10, 0, Outcome::loss,
                    {R"({"event":"levelStart","value":null,"params":{"level_number":11,"level_name":3,"level_count":1,"level_loop":2,"level_random":"False","level_type":"normal"}})",
                     R"({"event":"levelFinish","value":null,"params":{"level_number":11,"level_name":3,"level_count":1,"level_loop":2,"result":"lose","continue":0,"level_random":"False","level_type":"normal","progress":100,"time":1}})"},
                    {R"({"kind":"progression","status":"start","id":"levelStart_0011"})",
                     R"({"kind":"progression","status":"fail","id":"levelFail_0011"})"},
                    {R"({"level":11,"op":"start"})", R"({"level":11,"op":"fail"})"}},
        RecordsCase{"SeventhLevelStarted", 6, 5, Outcome::startOnly,
                    {R"({"event":"levelStart","value":null,"params":{"level_number":7,"level_name":7,"level_count":6,"level_loop":1,"level_random":"False","level_type":"normal"}})"},
                    {R"({"kind":"progression","status":"start","id":"levelStart_0007"})"},
                    {R"({"level":7,"op":"start"})"}},
        // Saved index 12344: loops (12344 - 2) / 8 = 1542, template 3..10 at 12342 mod 8 = 6.
        RecordsCase{"FiveDigitLevelWon", 12344, 99, Outcome::win,
                    {R"({"event":"levelStart","value":null,"params":{"level_number":12345,"level_name":9,"level_count":100,"level_loop":1543,"level_random":"False","level_type":"normal"}})",
                     R"({"event":"levelFinish","value":null,"params":{"level_number":12345,"level_name":9,"level_count":100,"level_loop":1543,"result":"win","continue":0,"level_random":"False","level_type":"normal","progress":100,"time":1}})"},
                    {R"({"kind":"progression","status":"start","id":"levelStart_12345"})",
                     R"({"kind":"progression","status":"complete","id":"levelComplete_12345"})"},
                    {R"({"level":12345,"op":"start"})", R"({"level":12345,"op":"complete"})"}}),
    [](const ::testing::TestParamInfo<RecordsCase>& info) { return std::string(info.param.name); });

TEST_F(LevelEventsTest, StartIsDumpedToTheLogKeyByKey) {
  scene(9, 41);
  // Drops what building the scene logged, so the list below holds only the messages of the call
  // under test.
  capture->clear();
  // Called directly rather than through SA::StartGame, which keeps other start-up messages out of
  // the log. The call does the counting itself: 41 saved starts are dumped as 42.
  manager->EventLevelStart();
  std::vector<std::string> infos;
  for (const auto& e : capture->entries())
    if (e.level == engine::LogLevel::info) infos.push_back(e.message);
  EXPECT_EQ(infos, (std::vector<std::string>{
                       "level_start\nlevel_number = 10\nlevel_name = 10\nlevel_count = 42\nlevel_loop = 1\n"
                       "level_random = False\nlevel_type = normal\n",
                       "levelStart_0010\n"}));
}

TEST_F(LevelEventsTest, EveryStartIsCountedAndSavedAtOnce) {
  scene(3, 41);
  SA::StartGame(false);
  // Saved before the level is over: quitting mid-level keeps the count.
  auto saved = StandardAssets::save_file::load(dataDir + "/save.data");
  // Fatal on failure, because the fields checked next mean something only if the file was loaded.
  ASSERT_EQ(saved.status, StandardAssets::save_file::LoadStatus::loaded);
  EXPECT_EQ(saved.data.levelStarts, 42);
  EXPECT_EQ(saved.data.level, 3);

  // The same level started again in a reloaded scene counts again, and the end reports the
  // count unchanged.
  EventScript::NextScene();
  // Put back by hand, since the first start was never closed by SA::EndGame.
  SA::IsGame(false);
  manager = &world->createObject("Game Manager 2").addComponent<GameManager>();
  frames(1);
  SA::StartGame(false);
  SA::EndGame(true, 0, false, false);
  const auto& social = SocialSdk::instance().records();
  // Two starts and one end. A further report from the manager that scene() made would show up here
  // as an extra record.
  ASSERT_EQ(social.size(), 3u);
  EXPECT_EQ(social[1]["params"]["level_count"], 43);
  EXPECT_EQ(social[2]["params"]["level_count"], 43);
  saved = StandardAssets::save_file::load(dataDir + "/save.data");
  EXPECT_EQ(saved.data.levelStarts, 43);
  // The win moves the saved index from 3 to 4, and the file already has it when SA::EndGame
  // returns.
  EXPECT_EQ(saved.data.level, 4);
}

TEST_F(LevelEventsTest, LevelTimeIsRealSecondsEvenInSlowMotion) {
  scene(0, 0);
  SA::StartGame(false);
  world->time().timeScale = 0.25f;
  // The numbers tell the clocks apart: 174 frames give 2.9 real seconds, reported as 2, while game
  // time would give 0 and rounding would give 3.
  frames(60 * 2 + 54);  // 2.9 real seconds, 0.725 game seconds
  SA::EndGame(true, 0, false, false);
  const auto& social = SocialSdk::instance().records();
  ASSERT_EQ(social.size(), 2u);
  EXPECT_EQ(social[1]["params"]["time"], 2);
  // Checked separately because the JSON library treats 2 and 2.0 as equal, so the comparison above
  // would accept a fraction type.
  EXPECT_TRUE(social[1]["params"]["time"].is_number_integer());
}

// The router is what times a level. Without it two seconds pass and the time is still 0, yet all
// three services get both the start and the end, and a warning is logged.
TEST_F(LevelEventsTest, WithoutARouterEverythingIsSentUntimed) {
  scene(9, 41, /*withRouter=*/false);
  SA::StartGame(false);
  frames(120);
  SA::EndGame(false, 0, false, false);
  const auto& social = SocialSdk::instance().records();
  ASSERT_EQ(social.size(), 2u);
  EXPECT_EQ(social[1]["params"]["time"], 0);
  EXPECT_EQ(GameAnalyticsSdk::instance().records().size(), 2u);
  EXPECT_EQ(dumpsWithoutTime(PublisherSdk::instance().records()),
            (std::vector<std::string>{R"({"level":10,"op":"start"})", R"({"level":10,"op":"fail"})"}));
  EXPECT_GE(capture->count(engine::LogLevel::warning, "no event router registered"), 1);
}

TEST_F(LevelEventsTest, EndWithoutAStartInTheSceneLeavesThePublisherOut) {
  scene(4, 7);
  // Ends the level without any start, so the count stays at the saved 7 instead of rising to 8.
  // The social and progression records still go out; the publisher's needs a start in this scene.
  manager->EventLevelEnd(true);
  ASSERT_EQ(SocialSdk::instance().records().size(), 1u);
  EXPECT_EQ(SocialSdk::instance().records()[0]["params"]["level_count"], 7);
  EXPECT_EQ(GameAnalyticsSdk::instance().records().size(), 1u);
  EXPECT_TRUE(PublisherSdk::instance().records().empty());
}

// The spawner supplies the level numbers, so without it neither end of the level is reported and
// the start is not counted either: levelStarts stays 7. Each of the two calls logs its own error
// once.
TEST_F(LevelEventsTest, WithoutALevelSpawnerNothingIsReportedAndTheErrorSaysWhy) {
  scene(4, 7, true, /*withSpawner=*/false);
  SA::StartGame(false);
  SA::EndGame(true, 0, false, false);
  EXPECT_TRUE(SocialSdk::instance().records().empty());
  EXPECT_TRUE(GameAnalyticsSdk::instance().records().empty());
  EXPECT_TRUE(PublisherSdk::instance().records().empty());
  EXPECT_EQ(SA::SaveData->levelStarts, 7);
  EXPECT_EQ(capture->count(engine::LogLevel::error, "no LevelSpawnManager in the scene; the level start"), 1);
  EXPECT_EQ(capture->count(engine::LogLevel::error, "no LevelSpawnManager in the scene; the level end"), 1);
}

TEST_F(LevelEventsTest, TutorialAndExampleEventsSendOneDesignAndOneAppEventEach) {
  scene(0, 0);
  // The step name travels as a field beside the level number; the example event below carries the
  // level number alone. Both events go to two services and leave the publisher empty.
  manager->EventTutorial("aim");
  manager->EventCustomExample();
  EXPECT_EQ(dumpsWithoutTime(GameAnalyticsSdk::instance().records()),
            (std::vector<std::string>{
                R"({"kind":"design","id":"tutorial","fields":{"level_number":1,"step_name":"aim"},"merge":false})",
                R"({"kind":"design","id":"exampleEventName","fields":{"level_number":1},"merge":false})"}));
  EXPECT_EQ(dumpsWithoutTime(SocialSdk::instance().records()),
            (std::vector<std::string>{
                R"({"event":"tutorial","value":null,"params":{"level_number":1,"step_name":"aim"}})",
                R"({"event":"exampleEventName","value":null,"params":{"level_number":1}})"}));
  EXPECT_TRUE(PublisherSdk::instance().records().empty());
  // The name-only calls that follow each send nothing but are dumped.
  EXPECT_EQ(capture->count(engine::LogLevel::info, "tutorial\n"), 2);
}

// A scene's controls reach the tutorial and example events and the example values by name.
TEST_F(LevelEventsTest, SceneControlsReachTheExampleOperations) {
  scene(0, 0);
  auto& settings = world->createObject("Settings").addComponent<Settings>();
  // Set away from its default to show that the gathered value is read from the component; the
  // other two values expected below are left as Settings has them.
  settings.exampleInt = 4;
  StandardAssets::UiEvent controls;
  // Each call names its target object, a "Type.Method" string and an argument. The names are
  // looked up at run time, so renaming one of these methods breaks this test rather than the
  // build.
  controls.calls = {{&manager->object(), "GameManager.EventTutorial", "aim"},
                    {&manager->object(), "GameManager.EventCustomExample", ""},
                    {&settings.object(), "Settings.AddValues", ""}};
  // Checks that every name resolves before anything is invoked, so a misspelt control is told
  // apart from an operation that did the wrong thing.
  EXPECT_TRUE(StandardAssets::unknownUiCalls(*world, controls).empty());
  controls.Invoke(*world);
  EXPECT_EQ(dumpsWithoutTime(GameAnalyticsSdk::instance().records()),
            (std::vector<std::string>{
                R"({"kind":"design","id":"tutorial","fields":{"level_number":1,"step_name":"aim"},"merge":false})",
                R"({"kind":"design","id":"exampleEventName","fields":{"level_number":1},"merge":false})"}));
  EXPECT_EQ(settings.gatheredValues().toJson().dump(),
            R"({"exampleInt":4,"exampleFloat":2.3,"exampleString":"testString"})");
  // This also sends both events a second time, which is why the analytics records are compared
  // before it.
  controls.Invoke(*world);  // gathering again starts from empty
  EXPECT_EQ(settings.gatheredValues().size(), 3u);
  EXPECT_EQ(capture->count(engine::LogLevel::error), 0);
}

}  // namespace
