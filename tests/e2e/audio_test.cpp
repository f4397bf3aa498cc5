// The executable's sound, heard through SDL's disk audio driver in a real window under a virtual
// X server: a level played by the bot with sound on writes effects that are audible and never
// clip; with sound off the device writes nothing but silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Heard {
  double seconds = 0;
  double peak = 0;  // 0..1 of full scale
  double rms = 0;
};

// The command that plays `frames` frames of autoplay in `dir` with the given preferences file,
// the device writing to <dir>/out.raw.
std::string playCommand(const std::string& dir, const std::string& prefs, long frames) {
  std::filesystem::create_directories(dir + "/data");
  std::ofstream(dir + "/data/prefs.json") << prefs;
  return "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + dir + "/out.raw xvfb-run -a -s '-screen 0 640x640x24' " +
         std::string(KM_EXECUTABLE) + " --autoplay --size 180x320 --frames " + std::to_string(frames) +
         " --data-dir " + dir + "/data > " + dir + "/log.txt 2>&1";
}

// What the device received: signed 16-bit stereo at 44.1 kHz, as the game opens it.
Heard heard(const std::string& dir) {
  std::ifstream in(dir + "/out.raw", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  Heard h;
  h.seconds = double(s.size()) / 2 / 44100;
  double sum = 0;
  for (std::int16_t v : s) {
    h.peak = std::max(h.peak, std::abs(double(v)) / 32768);
    sum += double(v) * double(v);
  }
  h.rms = s.empty() ? 0 : std::sqrt(sum / double(s.size())) / 32768;
  return h;
}

TEST(WindowedRun, EffectsAreHeardDuringALevelAndSoundOffIsSilent) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run: no display can be made";
  std::string dir = std::string(KM_BINARY_DIR) + "/e2e-audio-" + std::to_string(::getpid());
  // Both runs at once. Music off in the first: what is heard is the level's own effects (the
  // play button, shots, landings, ties, merges); sound off in the second, music left on.
  std::string on = dir + "/on", off = dir + "/off";
  std::string both = "(" + playCommand(on, "{\"sound\": true, \"music\": false}", 500) + ") & a=$!; (" +
                     playCommand(off, "{\"sound\": false, \"music\": true}", 150) + "); b=$?; wait $a && exit $b";
  ASSERT_EQ(std::system(both.c_str()), 0) << "see " << dir << "/*/log.txt";

  Heard effects = heard(on);
  EXPECT_GT(effects.seconds, 3);
  EXPECT_GT(effects.peak, 0.1);
  EXPECT_LT(effects.peak, 0.98);  // the limiter keeps it from full scale
  EXPECT_GT(effects.rms, 0.003);
  Heard silence = heard(off);
  EXPECT_GT(silence.seconds, 1);
  EXPECT_EQ(silence.peak, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
