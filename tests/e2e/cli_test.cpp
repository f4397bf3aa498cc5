// The command line of build/knotmerge, run as a separate process.
#include <gtest/gtest.h>

#include "tests/e2e/run_command.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>

namespace {

using e2e::Result;

Result runGame(const std::string& args) { return e2e::runCommand(std::string(KM_EXECUTABLE) + " " + args); }

std::string scratch() {
  return std::string(KM_BINARY_DIR) + "/e2e-data-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TEST(CommandLineTest, BadFlagsPrintUsageAndExitTwo) {
  for (const char* args : {"--no-such-flag", "--frames", "--frames ten", "--frames -3", "--size 450by800",
                           "--seed x", "--levels 2", "--data-dir \"\"", "--quality medium", "--quality",
                           "--stop-at win", "--headless --autoplay --stop-at nothing"}) {
    Result r = runGame(args);
    EXPECT_EQ(r.exitCode, 2) << args;
    EXPECT_NE(r.output.find("usage: knotmerge"), std::string::npos) << args;
  }
  EXPECT_NE(runGame("--no-such-flag").output.find("--no-such-flag"), std::string::npos) << "names the flag";
  EXPECT_NE(runGame("--headless --autoplay --stop-at nothing").output.find("tie, closeup, win, reveal"), std::string::npos)
      << "lists the moments";
}

TEST(CommandLineTest, HelpListsEveryFlag) {
  Result r = runGame("--help");
  EXPECT_EQ(r.exitCode, 0);
  for (const char* flag : {"--headless", "--realtime", "--fixed-step", "--frames", "--autoplay", "--levels", "--data-dir",
                           "--print-save", "--screenshot", "--size", "--assets", "--seed", "--quality", "--stop-at"})
    EXPECT_NE(r.output.find(flag), std::string::npos) << flag;
}

// Counts beyond 32 bits are read as such on every target.
TEST(CommandLineTest, LargeCountsAreAccepted) {
  Result r = runGame("--headless --autoplay --levels 5000000000 --frames 3 --data-dir " + scratch());
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(CommandLineTest, HeadlessRunStopsAfterTheFramesAsked) {
  Result r = runGame("--headless --frames 300 --data-dir " + scratch());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("scene 0 "), std::string::npos) << r.output;
}

// --stop-at ends the bot's run at a moment of play (the picture of it with --screenshot), and
// says so when the run ends first.
TEST(CommandLineTest, AutoplayStopsAtTheMomentAskedOrSaysItNeverCame) {
  std::string dir = scratch();
  std::filesystem::remove_all(dir);
  Result r = runGame("--headless --autoplay --stop-at win --frames 20000 --data-dir " + dir);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("level 1 won"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("stopped at the moment \"win\""), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("level 2 won"), std::string::npos) << "stops on the first win screen";
  Result early = runGame("--headless --autoplay --stop-at reveal --frames 100 --data-dir " + dir);
  EXPECT_EQ(early.exitCode, 1) << early.output;
  EXPECT_NE(early.output.find("the run ended before the moment \"reveal\""), std::string::npos) << early.output;
}

TEST(CommandLineTest, AutoplayWinsLevelsThroughTheFingerAndStops) {
  std::string dir = scratch();
  std::filesystem::remove_all(dir);  // a save from an earlier run would start at a later level
  Result r = runGame("--headless --autoplay --levels 2 --frames 60000 --data-dir " + dir);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("level 1 won"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("level 2 won"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("level 3 won"), std::string::npos) << "stops after the levels asked";
  Result save = runGame("--print-save --data-dir " + dir);
  EXPECT_NE(save.output.find("level=2"), std::string::npos) << save.output;
}

// Every shipped level can be won through the finger, in order, without a restart: the run ends
// with the last level's index saved and the last blob stage revealed.
TEST(CommandLineTest, AutoplayWinsEveryShippedLevel) {
  std::string dir = scratch();
  std::filesystem::remove_all(dir);
  Result r = runGame("--headless --autoplay --levels 24 --frames 300000 --data-dir " + dir);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (int level = 1; level <= 24; ++level)
    EXPECT_NE(r.output.find("level " + std::to_string(level) + " won"), std::string::npos) << "level " << level;
  EXPECT_EQ(r.output.find("makes no progress"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("[error]"), std::string::npos) << r.output;
  Result save = runGame("--print-save --data-dir " + dir);
  EXPECT_NE(save.output.find("level=24\n"), std::string::npos) << save.output;
  EXPECT_NE(save.output.find("currentBlobEv=6"), std::string::npos) << save.output;
}

// Every entry under `dir` (names relative to it) with its bytes; folders map to "<folder>".
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string name = std::filesystem::relative(e.path(), dir).string();
    if (e.is_directory()) {
      out[name] = "<folder>";
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    out[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

struct PrintCase {
  const char* what;
  const char* save;  // bytes of save.data; nullptr: save.data is a folder
  int exitCode;
  const char* says;  // in the output
};
class PrintSave : public ::testing::TestWithParam<PrintCase> {};

// --print-save only reads: whatever the save file holds, the data folder stays exactly as it
// was, names and bytes; a save that cannot be read is reported with exit code 1.
TEST_P(PrintSave, ReadsTheSaveAndTouchesNothing) {
  const PrintCase& c = GetParam();
  std::filesystem::path dir = std::string(KM_BINARY_DIR) + "/e2e-print-save-" + c.what;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  if (c.save)
    std::ofstream(dir / "save.data", std::ios::binary) << c.save;
  else
    std::filesystem::create_directories(dir / "save.data");
  std::ofstream(dir / "notes.txt") << "kept";
  const auto before = snapshot(dir);
  Result r = runGame("--print-save --data-dir " + dir.string());
  EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
  EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  EXPECT_EQ(snapshot(dir), before);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PrintSave,
    ::testing::Values(PrintCase{"Damaged", "not a save record", 1, "save.data is not a readable save record"},
                      PrintCase{"Empty", "", 1, "the file is empty"},
                      PrintCase{"Unreadable", nullptr, 1, "cannot read the save file"}),
    [](const ::testing::TestParamInfo<PrintCase>& i) { return std::string(i.param.what); });

TEST(CommandLineTest, PrintSaveOfAMissingFolderPrintsAFreshRecordAndCreatesNothing) {
  std::filesystem::path dir = std::string(KM_BINARY_DIR) + "/e2e-print-save-none";
  std::filesystem::remove_all(dir);
  Result r = runGame("--print-save --data-dir " + dir.string());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "privacyPolicyAccepted=false\nlevelStarts=0\nlevel=0\ncoins=0\ncurrentBlobEv=2\n");
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
