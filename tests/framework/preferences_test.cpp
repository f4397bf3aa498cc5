// The player's preferences file: it round-trips, a damaged one gives defaults with a warning
// naming it, and the values reach the audio system and the haptics.
#include "engine/audio/audio.h"
#include "framework/preferences.h"
#include "tests/framework/fixture.h"

namespace fwtest {
namespace {

using StandardAssets::Preference;
using StandardAssets::Preferences;
using StandardAssets::PreferenceValues;
using StandardAssets::readPreferences;
using StandardAssets::writePreferences;

class PreferencesFile : public FrameworkTest {
 protected:
  std::string path() const { return dataDir + "/prefs.json"; }
  // Writes the text byte for byte, so a case can hold what is not valid JSON.
  void write(const std::string& text) { writeBytes(path(), std::vector<unsigned char>(text.begin(), text.end())); }
};

// A missing file is not damage: the player simply gets all three preferences switched on.
TEST_F(PreferencesFile, EveryCombinationRoundTripsAndAMissingFileIsAllOn) {
  PreferenceValues none = readPreferences(path());
  EXPECT_TRUE(none.sound && none.music && none.vibration);
  // Bit 0 is sound, bit 1 music and bit 2 vibration; 5, for example, is sound and vibration on
  // with music off. Each pass overwrites the file of the one before.
  for (int bits = 0; bits < 8; ++bits) {
    PreferenceValues v;
    v.sound = bits & 1;
    v.music = bits & 2;
    v.vibration = bits & 4;
    ASSERT_TRUE(writePreferences(path(), v));
    std::string warnings;
    PreferenceValues back = readPreferences(path(), &warnings);
    EXPECT_EQ(back.sound, v.sound) << bits;
    EXPECT_EQ(back.music, v.music) << bits;
    EXPECT_EQ(back.vibration, v.vibration) << bits;
    EXPECT_EQ(warnings, "");
  }
}

// Vibration has no field because no case touches it; the test expects it on throughout.
struct Damage {
  const char* text;
  bool sound, music;  // what is read
  const char* warning;
};
class DamagedPreferences : public PreferencesFile, public ::testing::WithParamInterface<Damage> {};

// The warning must hold both the file's path and the reason, so that a player's log tells which
// file to look at.
TEST_P(DamagedPreferences, GiveDefaultsForWhatCannotBeReadAndSaySo) {
  write(GetParam().text);
  std::string warnings;
  PreferenceValues v = readPreferences(path(), &warnings);
  EXPECT_EQ(v.sound, GetParam().sound);
  EXPECT_EQ(v.music, GetParam().music);
  EXPECT_TRUE(v.vibration);
  EXPECT_NE(warnings.find(path()), std::string::npos) << warnings;
  EXPECT_NE(warnings.find(GetParam().warning), std::string::npos) << warnings;

  // Starting with it: the warning is logged, the run goes on with the values read.
  capture.reset();  // a fresh capture: only what starting with the file logs
  // The old capture is destroyed before this one is built; a plain assignment would have both
  // alive for a moment.
  capture = std::make_unique<engine::LogCapture>();
  // This world has no audio system, and Preferences must work without one.
  engine::World w;
  Preferences prefs(w, path());
  EXPECT_EQ(prefs.get(Preference::sound), GetParam().sound);
  EXPECT_GE(capture->count(engine::LogLevel::warning), 1);
}

// Text that does not parse as an object is dropped whole: the cut-off file gives sound on although
// its "sound": false is intact. Inside a valid object each key stands alone: a bad "sound" falls
// back to on while "music": false is kept, and an unknown key is merely reported.
INSTANTIATE_TEST_SUITE_P(Files, DamagedPreferences,
                         ::testing::Values(Damage{"", true, true, "not a JSON object"},
                                           Damage{"{\"sound\": false, \"mus", true, true, "not a JSON object"},
                                           Damage{"[false, false]", true, true, "not a JSON object"},
                                           Damage{"\x01\xff\xfe", true, true, "not a JSON object"},
                                           Damage{"{\"sound\": \"no\", \"music\": false}", true, false, "\"sound\" is not true or false"},
                                           Damage{"{\"sound\": false, \"volume\": 3}", false, true, "unknown key \"volume\""}));

TEST_F(PreferencesFile, ChangesAreSavedAndReachTheAudioAndTheHaptics) {
  engine::World w;
  // Added before Preferences is built, because the stored values must reach the audio system from
  // the constructor: the first check comes before any set.
  auto& audio = w.addSystem<engine::audio::AudioSystem>(w, std::make_unique<engine::audio::RecordingBackend>());
  // The cast holds because the line above created this very backend.
  auto& rec = static_cast<engine::audio::RecordingBackend&>(audio.backend());
  write("{\"sound\": false}");
  Preferences prefs(w, path());
  engine::audio::play(w, "shot");
  EXPECT_TRUE(rec.cues.empty());  // sound off: no cue is played
  // The file says nothing about music, so that preference is on; switching sound off silences the
  // music as well.
  EXPECT_FALSE(rec.musicOn);

  prefs.set(Preference::sound, true);
  engine::audio::play(w, "shot");
  EXPECT_EQ(rec.names(), std::vector<std::string>{"shot"});
  // Sound is back and the music preference was on all along, so the music returns without being
  // set.
  EXPECT_TRUE(rec.musicOn);
  prefs.set(Preference::music, false);
  EXPECT_FALSE(rec.musicOn);

  engine::haptics::play(engine::haptics::Pattern::success);
  prefs.set(Preference::vibration, false);
  engine::haptics::play(engine::haptics::Pattern::success);
  EXPECT_EQ(engine::haptics::played().size(), 1u);  // the second was kept still

  // Read afresh from disk: each set has saved its change, with no separate save call.
  PreferenceValues saved = readPreferences(path());
  EXPECT_TRUE(saved.sound);
  EXPECT_FALSE(saved.music);
  EXPECT_FALSE(saved.vibration);
}

// The folder in the file's place makes the write fail. The change must still hold in memory, and
// one failed set logs one error.
TEST_F(PreferencesFile, AFailedSaveKeepsTheValueForTheRunAndSaysWhy) {
  engine::World w;
  std::filesystem::create_directories(path());  // a folder where the file should be
  Preferences prefs(w, path());
  prefs.set(Preference::music, false);
  EXPECT_FALSE(prefs.get(Preference::music));
  EXPECT_EQ(capture->count(engine::LogLevel::error, "preferences: cannot save " + path()), 1);
}

}  // namespace
}  // namespace fwtest
