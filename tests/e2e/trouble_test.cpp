// When things go wrong: each case of the README's table, run as a separate process. The game
// says what happened in one line, the exit code tells the truth, and the save survives.
#include <gtest/gtest.h>

#include "tests/e2e/run_command.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using e2e::Result;
const auto run = e2e::runCommand;

const std::string kGame = KM_EXECUTABLE;

class Trouble : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::string(KM_BINARY_DIR) + "/e2e-trouble-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/data");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string data() const { return " --data-dir " + dir + "/data"; }
  std::string dir;
};

TEST_F(Trouble, EachCaseEndsWithOneClearLineAndTheExitCodeThatTellsIt) {
  std::filesystem::create_directories(dir + "/empty-assets");
  struct Case {
    const char* what;
    std::string command;
    int exitCode;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"missing asset folder", kGame + " --headless --frames 5 --assets " + dir + "/nowhere" + data(), 1,
       "is missing"},
      {"empty asset folder", kGame + " --headless --frames 5 --assets " + dir + "/empty-assets" + data(), 1,
       "is empty"},
      {"screenshot without a window", kGame + " --headless --frames 5 --screenshot " + dir + "/x.png" + data(), 2,
       "--screenshot needs a window"},
      {"unknown flag", kGame + " --frobnicate", 2, "unknown flag \"--frobnicate\""},
      {"no display", "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + kGame + " --frames 5" + data(), 1,
       "no display to open a window on"},
  };
  for (const Case& c : cases) {
    Result r = run(c.command);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find(c.line), std::string::npos) << c.what << ": " << r.output;
  }
  Result noDisplay = run("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + kGame + " --frames 5" + data());
  EXPECT_NE(noDisplay.output.find("--headless"), std::string::npos) << noDisplay.output;
  EXPECT_NE(noDisplay.output.find("xvfb-run"), std::string::npos) << noDisplay.output;
}

// Whether this process may mount a folder of its own in a private mount namespace (as root, or
// through a user namespace): the read-only and the full data folder need it, since a root
// process writes into a folder whatever its mode.
bool privateMountsWork(const std::string& folder) {
  return std::system(("unshare -rm sh -c 'mount -t tmpfs tmpfs " + folder + "' > /dev/null 2>&1").c_str()) == 0;
}

// A data folder the game cannot save into: a folder where the save file should be, a read-only
// file system, a full one. The level is won and played on, but the run does not claim success.
TEST_F(Trouble, RunWhoseSavesAllFailedEndsNonZero) {
  std::filesystem::create_directories(dir + "/data/save.data/inside");
  const std::string play = kGame + " --headless --autoplay --levels 1 --frames 20000" + data();
  struct Case {
    const char* what;
    std::string command;
  };
  std::vector<Case> cases = {{"save.data is a folder", play}};
  if (privateMountsWork(dir)) {
    // The game runs in a namespace of its own with a fresh tmpfs over the data folder.
    const std::string mount = "unshare -rm sh -c 'mount -t tmpfs -o ";
    const std::string folder = dir + "/data";
    cases.push_back({"read-only data folder", mount + "ro tmpfs " + folder + " && " + play + "'"});
    cases.push_back({"full data folder", mount + "size=16k tmpfs " + folder + " && (dd if=/dev/zero of=" + folder +
                                             "/filler bs=4k 2> /dev/null; true) && " + play + "'"});
  }
  for (const Case& c : cases) {
    Result r = run(c.command);
    EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find("level 1 won"), std::string::npos) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find("knotmerge: progress could not be saved to"), std::string::npos) << c.what << ": " << r.output;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/data/save.data/inside")) << "what was there is left alone";
  if (cases.size() == 1) GTEST_SKIP() << "no private mounts (unshare -rm): the read-only and the full folder were not tried";
}

// Killed hard at any moment, even in the middle of writing, the game leaves either no save or
// a whole one: the file is replaced in one step.
TEST_F(Trouble, HardKillsNeverLeaveADamagedSave) {
  for (int delayMs : {300, 900, 1500, 2100}) {
    std::string cmd = kGame + " --headless --autoplay --frames 100000" + data() + " > /dev/null 2>&1 & pid=$!; sleep " +
                      std::to_string(delayMs / 1000.0) + "; kill -KILL $pid; wait $pid";
    std::system(cmd.c_str());
    if (!std::filesystem::exists(dir + "/data/save.data")) continue;
    Result save = run(kGame + " --print-save" + data());
    EXPECT_EQ(save.exitCode, 0) << "after " << delayMs << " ms: " << save.output;
    EXPECT_NE(save.output.find("level="), std::string::npos) << save.output;
    EXPECT_FALSE(std::filesystem::exists(dir + "/data/save.data.damaged")) << "after " << delayMs << " ms";
  }
}

// In a window, SIGTERM and Ctrl-C end the game at its next frame, with exit 0 and the save kept.
TEST_F(Trouble, SignalsEndTheWindowedGameWithTheSaveIntact) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
  for (const char* signal : {"TERM", "INT"}) {
    std::string script = kGame + " --autoplay" + data() + " & pid=$!; sleep 4; kill -" + signal +
                         " $pid; wait $pid; echo exit=$?";
    Result r = run("xvfb-run -a -s '-screen 0 600x1000x24' sh -c '" + script + "'");
    EXPECT_NE(r.output.find("interrupted: stopping"), std::string::npos) << signal << ": " << r.output;
    EXPECT_NE(r.output.find("exit=0"), std::string::npos) << signal << ": " << r.output;
    if (std::filesystem::exists(dir + "/data/save.data")) {
      EXPECT_EQ(run(kGame + " --print-save" + data()).exitCode, 0) << signal;
    }
  }
}

// Closing the window (the window manager's close request) ends the game at its next frame, with
// exit 0 and the save kept: a level won headless first, then the game played in a window under
// Xvfb until it is closed.
TEST_F(Trouble, ClosingTheWindowEndsTheGameWithTheSaveIntact) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
  ASSERT_EQ(run(kGame + " --headless --autoplay --levels 1 --frames 20000" + data()).exitCode, 0);
  // `timeout`: a close that is not heard ends the run with 124 instead of hanging the test.
  std::string script = "timeout 120 " + kGame + " --autoplay" + data() + " & pid=$!; " + KM_CLOSE_WINDOW +
                       " \"Knot & Merge\" 3; wait $pid; echo exit=$?";
  Result r = run("xvfb-run -a -s '-screen 0 600x1000x24' sh -c '" + script + "'");
  EXPECT_NE(r.output.find("asked \"Knot & Merge\" to close"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("exit=0"), std::string::npos) << r.output;
  ASSERT_TRUE(std::filesystem::exists(dir + "/data/save.data"));
  Result save = run(kGame + " --print-save" + data());
  EXPECT_EQ(save.exitCode, 0) << save.output;
  EXPECT_EQ(("\n" + save.output).find("\nlevel=0\n"), std::string::npos) << "the won level is kept: " << save.output;
  EXPECT_FALSE(std::filesystem::exists(dir + "/data/save.data.damaged"));
}

TEST_F(Trouble, MonkeySoakHoldsItsInvariantsAndRefusesNonsense) {
  Result r = run(kGame + " --monkey 900 --seed 5" + data());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("knotmerge: --monkey: 900 frames"), std::string::npos) << r.output;
  for (const char* args : {" --monkey 0", " --monkey 10 --autoplay", " --monkey 10 --frames 5"})
    EXPECT_EQ(run(kGame + args + data()).exitCode, 2) << args;
}

}  // namespace
