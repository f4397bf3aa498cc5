// The analytics router: what reaches each service, the debug dump, the level timer in real
// time, the JSON lines written to the data folder, and the advertising facade.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/services/analytics.h"
#include "engine/services/data_folder.h"
#include "events/ad_script.h"
#include "events/event_script.h"
#include "framework/sa.h"

using namespace StandardAssets;
using engine::services::GameAnalyticsSdk;
using engine::services::OrderedJson;
using engine::services::PublisherSdk;
using engine::services::SocialSdk;

namespace {

class Router : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix gives each test a folder of its own, so log lines left by another run cannot
    // turn up in fileLines.
    dataDir = (std::filesystem::temp_directory_path() /
               ("km-events-" + std::to_string(std::random_device{}())))
                  .string();
    std::filesystem::create_directories(dataDir);
    // The hubs and the analytics services are shared by the whole process, so they are cleared
    // before each test as well as after it.
    SA::Hide::ClearHubs();
    engine::services::resetAnalytics();
    engine::services::setDataFolder(dataDir);
    capture = std::make_unique<engine::LogCapture>();
    world = std::make_unique<engine::World>();
    // The clock reads this world through a raw pointer. The world is also handed over as the key
    // under which TearDown clears the clock again.
    engine::services::setAnalyticsClock([w = world.get()] { return w->realtimeSinceStartup(); }, world.get());
    router = &world->createObject("Boot").addComponent<EventScript>();
  }
  void TearDown() override {
    // Has to come before the world is destroyed, or the clock would be left holding a pointer to a
    // dead world.
    engine::services::clearAnalyticsClock(world.get());
    world.reset();
    capture.reset();
    engine::services::resetAnalytics();
    SA::Hide::ClearHubs();
    std::filesystem::remove_all(dataDir);
  }
  std::vector<OrderedJson> fileLines(const std::string& name) {
    // A file that does not exist gives an empty list, because the first getline then fails.
    std::ifstream in(dataDir + "/analytics/" + name);
    std::vector<OrderedJson> out;
    for (std::string line; std::getline(in, line);) out.push_back(OrderedJson::parse(line));
    return out;
  }
  std::string dataDir;
  std::unique_ptr<engine::LogCapture> capture;
  std::unique_ptr<engine::World> world;
  EventScript* router = nullptr;
};

// Works on a copy, so the stored record keeps its time and can still be compared with the file
// afterwards.
OrderedJson withoutTime(OrderedJson j) {
  j.erase("t");
  return j;
}

}  // namespace

TEST_F(Router, LevelReportsReachTheServicesWithTheirPayloads) {
  Params start{{"level_number", 10}, {"level_name", 10}, {"level_count", 42}, {"level_loop", 1},
               {"level_random", std::string("False")}, {"level_type", std::string("normal")}};
  // The overloads go to different services: the calls with Params end up in the social records and
  // those with a name or a level number in GameAnalytics. Six calls therefore make three records
  // each.
  EventScript::LevelStart(start);
  EventScript::LevelStart("levelStart_" + EventScript::FormatLevel(10));
  // 210 frames at 60 a second are 3.5 s. The reported level time is cut to 3, while the record's
  // own time stamp keeps the fraction.
  world->stepFrames(60 * 3 + 30);  // 3.5 s
  Params end{{"level_number", 10}, {"result", std::string("win")}, {"progress", 100}};
  EventScript::LevelEnd(end);
  EventScript::LevelEnd(10, true);
  Params lost{{"result", std::string("Win")}};  // not exactly "win": a loss, same event name
  EventScript::LevelEnd(lost);
  EventScript::LevelEnd(12345, false);

  const auto& social = SocialSdk::instance().records();
  ASSERT_EQ(social.size(), 3u);
  EXPECT_EQ(withoutTime(social[0]).dump(),
            R"({"event":"levelStart","value":null,"params":{"level_number":10,"level_name":10,"level_count":42,)"
            R"("level_loop":1,"level_random":"False","level_type":"normal"}})");
  EXPECT_EQ(withoutTime(social[1]).dump(),
            R"({"event":"levelFinish","value":null,"params":{"level_number":10,"result":"win","progress":100,"time":3}})");
  EXPECT_EQ(social[2]["event"], "levelFinish");
  EXPECT_EQ(social[2]["params"]["time"], 3);  // the timer stays frozen until the next start
  EXPECT_NEAR(social[1]["t"].get<double>(), 3.5, 1e-3);

  const auto& ga = GameAnalyticsSdk::instance().records();
  ASSERT_EQ(ga.size(), 3u);
  EXPECT_EQ(withoutTime(ga[0]).dump(), R"({"kind":"progression","status":"start","id":"levelStart_0010"})");
  EXPECT_EQ(withoutTime(ga[1]).dump(), R"({"kind":"progression","status":"complete","id":"levelComplete_0010"})");
  // Level numbers are padded to four digits, as in 0010, but a longer one such as 12345 is written
  // whole.
  EXPECT_EQ(withoutTime(ga[2]).dump(), R"({"kind":"progression","status":"fail","id":"levelFail_12345"})");

  // The same records, one JSON object a line, in the data folder.
  EXPECT_EQ(fileLines("social.jsonl"), std::vector<OrderedJson>(social.begin(), social.end()));
  EXPECT_EQ(fileLines("game-analytics.jsonl"), std::vector<OrderedJson>(ga.begin(), ga.end()));
}

TEST_F(Router, LevelTimeIsRealTimeTruncatedToWholeSeconds) {
  struct Case {
    float timeScale;
    int frames;
    int seconds;
  };
  // The frames come to 0.4, 2.1 and 59.9 real seconds, which must give 0, 2 and 59. In the last
  // case game time stands still, so a timer running on scaled time would report 0, and rounding
  // would give 60.
  for (Case c : {Case{1, 24, 0}, Case{0.25f, 60 * 2 + 6, 2}, Case{0, 59 * 60 + 54, 59}}) {
    Params p{{"result", std::string("lose")}};
    EventScript::LevelStart("levelStart_0001");
    world->time().timeScale = c.timeScale;
    world->stepFrames(c.frames);
    EventScript::LevelEnd(p);
    // LevelEnd adds the time to the caller's own Params, which is why it can be read back from
    // `p`.
    EXPECT_EQ(std::get<int>(*p.find("time")), c.seconds) << c.frames << " frames at scale " << c.timeScale;
  }
}

TEST_F(Router, CustomEventsAndTheDebugDump) {
  Params step{{"level_number", 1}, {"step_name", std::string("aim")}};
  EventScript::CustomEvent("tutorial", step);
  EventScript::CustomEvent("tutorial");
  // The event with parameters went to GameAnalytics and the one without to the social service, but
  // both were written to the debug log.
  ASSERT_EQ(GameAnalyticsSdk::instance().records().size(), 1u);
  EXPECT_EQ(withoutTime(GameAnalyticsSdk::instance().records()[0]).dump(),
            R"({"kind":"design","id":"tutorial","fields":{"level_number":1,"step_name":"aim"},"merge":false})");
  ASSERT_EQ(SocialSdk::instance().records().size(), 1u);
  EXPECT_EQ(SocialSdk::instance().records()[0]["event"], "tutorial");
  ASSERT_EQ(capture->entries().size(), 2u);
  EXPECT_EQ(capture->entries()[0].message, "tutorial\nlevel_number = 1\nstep_name = aim\n");
  EXPECT_EQ(capture->entries()[1].message, "tutorial\n");

  Params end{{"level_number", 3}, {"result", std::string("win")}};
  // Restarts the timer, so the level end below reports a time of 0. The log is cleared afterwards
  // so that entry 0 belongs to LevelEnd.
  EventScript::LevelStart("x");
  capture->clear();
  EventScript::LevelEnd(end);
  EXPECT_EQ(capture->entries().at(0).message, "level_finish\nlevel_number = 3\nresult = win\ntime = 0\n");

  EventScript::debug = false;
  capture->clear();
  EventScript::LevelEnd(12, true);
  EventScript::CustomEvent("tutorial", step);
  EXPECT_TRUE(capture->entries().empty());
  // The four are the first tutorial event, LevelStart("x"), LevelEnd(12, true) and the second
  // tutorial event with parameters. LevelEnd(end) is not among them, as it goes to the social
  // service.
  EXPECT_EQ(GameAnalyticsSdk::instance().records().size(), 4u);  // still sent
}

TEST_F(Router, SecondRouterStaysInertAndNextSceneDropsGameSubscribers) {
  EventScript& second = world->createObject("Other").addComponent<EventScript>();
  EXPECT_FALSE(second.enabled());
  EXPECT_EQ(EventScript::eventScript.get(), router);
  // Subscribers are added first, so the empty hubs below are the work of NextScene and not just
  // their initial state.
  SA::onStart += [] {};
  SA::onEnd += [](bool) {};
  EventScript::NextScene();
  EXPECT_TRUE(SA::onStart.empty());
  EXPECT_TRUE(SA::onEnd.empty());
}

TEST_F(Router, UnwritableLogIsReportedOnceAndRecordsStayInMemory) {
  // Creating a folder under the log file's name makes opening that file for writing fail. Three
  // records follow, and the failure may be logged only once.
  std::filesystem::create_directories(dataDir + "/analytics/publisher.jsonl");  // a folder in the way
  auto level = PublisherSdk::instance().level(10);
  level.start();
  level.complete();
  level.fail();
  EXPECT_EQ(capture->count(engine::LogLevel::error, "publisher.jsonl"), 1);
  ASSERT_EQ(PublisherSdk::instance().records().size(), 3u);
  EXPECT_EQ(withoutTime(PublisherSdk::instance().records()[1]).dump(), R"({"level":10,"op":"complete"})");
}

TEST(AdFacade, RewardOnlyWhenFree) {
  AdScript::ClearHubs();
  int granted = 0;
  // Counts only the calls that grant a reward, since a false adds nothing.
  AdScript::onReward = [&](bool ok) { granted += ok; };
  AdScript::StartReward("coins");
  // A refused request does not grant anything and leaves the callback in place, so the same
  // callback can serve the next request. Once the reward is granted, the callback is used up and
  // empty.
  EXPECT_EQ(granted, 0);
  EXPECT_TRUE(AdScript::onReward);
  AdScript::rewardsFree = true;
  AdScript::StartReward("coins");
  EXPECT_EQ(granted, 1);
  EXPECT_FALSE(AdScript::onReward);
  AdScript::ClearHubs();
}
