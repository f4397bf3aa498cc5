// Synthesis, mixing and the audio system: the shipped sounds are clean and short, each music
// loop joins seamlessly and sits under the effects, the mixer never clips or clicks (also when
// one loop takes over from another), and the switches keep cues from the back end.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/audio/audio.h"
#include "engine/audio/mixer.h"
#include "engine/audio/synth.h"
#include "engine/core/world.h"
#include "engine/core/log.h"

namespace engine::audio {
namespace {

const std::string kAssets = std::string(KM_SOURCE_DIR) + "/assets";

// Upward zero crossings per second: the frequency of a clean periodic wave.
double frequencyOf(const std::vector<float>& s, std::size_t from, std::size_t to) {
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) crossings += s[i - 1] < 0 && s[i] >= 0;
  return crossings * double(kSampleRate) / double(to - from);
}

struct WaveCase {
  Wave wave;
  float hz;
};
class ToneFrequency : public ::testing::TestWithParam<WaveCase> {};

TEST_P(ToneFrequency, EveryWavePlaysItsPitchAndAPitchFactorScalesIt) {
  Tone t;
  t.wave = GetParam().wave;
  t.freq = GetParam().hz;
  t.length = 0.5f;
  for (float pitch : {1.f, 1.5f}) {
    std::vector<float> out;
    unsigned seed = 1;
    renderTone(t, pitch, out, 0, false, seed);
    ASSERT_EQ(out.size(), std::size_t(0.5 * kSampleRate));
    EXPECT_NEAR(frequencyOf(out, 2000, 20000), t.freq * pitch, t.freq * pitch * 0.03);
  }
}

INSTANTIATE_TEST_SUITE_P(Waves, ToneFrequency,
                         ::testing::Values(WaveCase{Wave::sine, 220}, WaveCase{Wave::triangle, 330},
                                           WaveCase{Wave::square, 440}, WaveCase{Wave::saw, 523}));

TEST(Tone, SweepEndsAtItsTargetAndTheEnvelopeStartsAndEndsAtZero) {
  Tone t;
  t.freq = 200;
  t.freqEnd = 800;
  t.length = 1;
  t.attack = 0.01f;
  t.release = 0.05f;
  t.gain = 1;
  std::vector<float> out;
  unsigned seed = 1;
  renderTone(t, 1, out, 0, false, seed);
  EXPECT_NEAR(frequencyOf(out, 0, 4410), 215, 25);                     // first 0.1 s
  EXPECT_NEAR(frequencyOf(out, out.size() - 4410, out.size()), 745, 60);  // last 0.1 s
  EXPECT_LT(std::fabs(out.front()), 1e-3f);
  EXPECT_LT(std::fabs(out.back()), 1e-2f);
}

TEST(Tone, InALoopTheTailWrapsToTheStart) {
  Tone t;
  t.length = 0.2f;
  t.gain = 1;
  std::vector<float> out(4410, 0.f);  // 0.1 s
  unsigned seed = 1;
  renderTone(t, 1, out, 2205, true, seed);
  EXPECT_EQ(out.size(), 4410u);
  EXPECT_GT(measure(out.data(), 2205).rms, 0.3f);  // the second half of the note, wrapped
}

// ---- the shipped sounds

class ShippedSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAudioAssets(store);
    sounds = store.load<SoundBank>("Audio/Sounds");
    ASSERT_TRUE(sounds);
  }
  ResourceStore store{kAssets};
  std::shared_ptr<SoundBank> sounds;
};

TEST_F(ShippedSounds, EveryCueTheGameAsksForExistsAndIsShortCleanAndAudible) {
  for (const char* name : {"shot", "land", "taut", "merge", "bump", "crate", "coin", "button", "win", "reveal"}) {
    SCOPED_TRACE(name);
    const SoundDef* def = sounds->find(name);
    ASSERT_TRUE(def);
    // The merge is played up to an octave higher for the last stages.
    for (float pitch : {1.f, 2.f}) {
      std::vector<float> s = renderSound(*def, pitch);
      ASSERT_FALSE(s.empty());
      EXPECT_LE(s.size(), std::size_t(1.5 * kSampleRate));  // short
      Level l = measure(s.data(), s.size());
      EXPECT_LE(l.peak, 0.7f);   // headroom: two at once stay below the limiter's knee mostly
      EXPECT_GE(l.peak, 0.15f);  // audible
      // Soft edges: no jump at the start or at the end.
      EXPECT_LT(std::fabs(s.front()), 0.01f);
      EXPECT_LT(std::fabs(s.back()), 0.01f);
      float jump = 0;
      for (std::size_t i = 1; i < s.size(); ++i) jump = std::max(jump, std::fabs(s[i] - s[i - 1]));
      EXPECT_LT(jump, 0.35f);
    }
  }
}

// One loop for each setting.
class ShippedMusic : public ShippedSounds, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShippedMusic, JoinsSeamlesslyAndSitsUnderTheEffects) {
  auto loop = store.load<MusicLoop>(std::string("Audio/Music ") + GetParam());
  ASSERT_TRUE(loop);
  std::vector<float> m = renderMusic(*loop);
  ASSERT_EQ(m.size(), std::size_t(loop->seconds() * kSampleRate));
  EXPECT_GT(loop->seconds(), 4.0);
  // The join: the last sample leads into the first like any neighbouring pair.
  float largestStep = 0;
  for (std::size_t i = 1; i < m.size(); ++i) largestStep = std::max(largestStep, std::fabs(m[i] - m[i - 1]));
  EXPECT_LE(std::fabs(m.front() - m.back()), largestStep);
  Level music = measure(m.data(), m.size());
  EXPECT_GT(music.rms, 0.02f);
  EXPECT_LT(music.peak, 0.5f);
  std::vector<float> merge = renderSound(*sounds->find("merge"));
  EXPECT_LT(music.rms * 2, measure(merge.data(), merge.size()).rms);
}

INSTANTIATE_TEST_SUITE_P(EverySetting, ShippedMusic,
                         ::testing::Values("Meadow", "Beach", "Snow", "Desert", "Night", "Candy"));

// ---- the mixer

Samples constant(float value, std::size_t n) { return std::make_shared<const std::vector<float>>(n, value); }

TEST(Mixer, ManyLoudVoicesStayInsideFullScale) {
  Mixer mixer(kSampleRate);
  for (int g = 0; g < 10; ++g) EXPECT_TRUE(mixer.play(constant(0.9f, 1000), 1, g, 1, 0));
  std::vector<std::int16_t> out(2 * 512);
  mixer.mixS16(out.data(), 512, 2);
  for (std::int16_t s : out) EXPECT_LE(s, 32112);  // 0.98 of full scale: never flat-topped
  EXPECT_GT(out[1000], 30000);  // loud, not squashed to nothing
  EXPECT_EQ(Mixer::limit(0.5f), 0.5f);  // quiet samples pass untouched
}

TEST(Mixer, CopiesOfOneSoundAreLimitedInNumberAndSpacing) {
  Mixer mixer(kSampleRate);
  auto s = constant(0.1f, 44100);
  EXPECT_TRUE(mixer.play(s, 1, 0, 2, 0.05f));
  EXPECT_FALSE(mixer.play(s, 1, 0, 2, 0.05f));  // too soon
  EXPECT_TRUE(mixer.play(s, 1, 1, 2, 0.05f));   // another sound may start at once
  std::vector<float> out(2205);                 // 50 ms later
  mixer.mix(out.data(), out.size());
  EXPECT_TRUE(mixer.play(s, 1, 0, 2, 0.05f));
  mixer.mix(out.data(), out.size());
  EXPECT_FALSE(mixer.play(s, 1, 0, 2, 0.05f));  // two of it already play
  EXPECT_EQ(mixer.voiceCount(), 3);
}

TEST(Mixer, SwitchedOffFromTheStartNothingIsEverHeard) {
  Mixer mixer(kSampleRate);
  mixer.setEffectsOn(false);
  mixer.setMusicOn(false);
  mixer.setMusic(constant(0.4f, 1000), 1);
  mixer.play(constant(0.3f, 44100), 1, 0, 1, 0);
  std::vector<float> out(4410);
  mixer.mix(out.data(), out.size());
  EXPECT_EQ(measure(out.data(), out.size()).peak, 0.f);
}

TEST(Mixer, SwitchingOffGlidesToSilenceWithoutAJump) {
  Mixer mixer(kSampleRate);
  mixer.setMusic(constant(0.4f, 1000), 1);
  mixer.play(constant(0.3f, 44100), 1, 0, 1, 0);
  std::vector<float> out(4410);
  mixer.mix(out.data(), 2000);  // faded in
  ASSERT_GT(out[1999], 0.5f);
  mixer.setEffectsOn(false);
  mixer.setMusicOn(false);
  mixer.mix(out.data(), out.size());
  for (std::size_t i = 1; i < out.size(); ++i) ASSERT_LT(std::fabs(out[i] - out[i - 1]), 0.01f) << i;
  EXPECT_EQ(out.back(), 0.f);
}

TEST(Mixer, TheMusicLoopsAndDipsWhileAnEffectPlays) {
  Mixer mixer(kSampleRate);
  std::vector<float> ramp(300);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.001f * float(i);
  mixer.setMusic(std::make_shared<const std::vector<float>>(ramp), 1);
  std::vector<float> out(900);
  mixer.mix(out.data(), out.size());  // the fade-in at the start; three times round the loop
  mixer.mix(out.data(), 700);
  EXPECT_FLOAT_EQ(out[299], ramp[299]);
  EXPECT_FLOAT_EQ(out[300 + 7], ramp[7]);
  EXPECT_FLOAT_EQ(out[600 + 42], ramp[42]);
  mixer.setMusic(constant(0.2f, 1000), 1);
  mixer.play(constant(0.f, 44100), 1, 0, 1, 0);  // a silent effect: only the dip is heard
  std::vector<float> dipped(std::size_t((Mixer::kMusicCrossfade + 0.2f) * kSampleRate));  // past the crossfade
  mixer.mix(dipped.data(), dipped.size());
  EXPECT_NEAR(dipped.back(), 0.12f, 1e-4f);
}

std::vector<float> sine(float hz, float amplitude, std::size_t n) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = amplitude * std::sin(6.2831853f * hz * float(i) / kSampleRate);
  return s;
}

TEST(Mixer, ANewLoopTakesOverInACrossfadeWithoutAClickAndFromItsStart) {
  // Whole periods, so each loop is seamless on its own.
  const std::vector<float> a = sine(450, 0.3f, 4410), b = sine(630, 0.3f, 4200);
  float step = 0;  // the largest step between neighbouring samples of either loop
  for (const auto* s : {&a, &b})
    for (std::size_t i = 1; i < s->size(); ++i) step = std::max(step, std::fabs((*s)[i] - (*s)[i - 1]));
  Mixer mixer(kSampleRate);
  mixer.setMusic(std::make_shared<const std::vector<float>>(a), 1);
  std::vector<float> out(4410 + 1234);
  mixer.mix(out.data(), out.size());  // faded in, part way round the loop
  const float last = out.back();
  mixer.setMusic(std::make_shared<const std::vector<float>>(b), 1);
  const std::size_t fade = std::size_t(Mixer::kMusicCrossfade * kSampleRate);
  std::vector<float> over(fade + 4200);
  mixer.mix(over.data(), over.size());
  // The old loop goes on where it was: no jump at the switch, none during the crossfade.
  EXPECT_LT(std::fabs(over[0] - last), 1.5f * step);
  float largest = 0, peak = 0;
  for (std::size_t i = 1; i < fade; ++i) {
    largest = std::max(largest, std::fabs(over[i] - over[i - 1]));
    peak = std::max(peak, std::fabs(over[i]));
  }
  EXPECT_LT(largest, 1.5f * step);
  EXPECT_LT(peak, 0.3f * 1.42f);  // equal power: never louder than both at their full weight
  // After it, only the new loop, from its beginning.
  for (std::size_t i = fade + 10; i < over.size(); i += 97) ASSERT_NEAR(over[i], b[i % b.size()], 1e-4f) << i;
}

// ---- the system

TEST(AudioSystem, SoundOffKeepsEveryCueFromTheBackEndAndMusicNeedsBothSwitches) {
  World world;
  auto& audio = world.addSystem<AudioSystem>(world, std::make_unique<RecordingBackend>());
  auto& rec = static_cast<RecordingBackend&>(audio.backend());
  play(world, "shot");
  play(world, "merge", 4);
  ASSERT_EQ(rec.cues.size(), 2u);
  EXPECT_EQ(rec.cues[1].name, "merge");
  EXPECT_EQ(rec.cues[1].semitones, 4);
  EXPECT_TRUE(rec.musicOn);

  audio.setSoundOn(false);
  play(world, "coin");
  EXPECT_EQ(rec.cues.size(), 2u);
  EXPECT_FALSE(rec.musicOn);
  audio.setMusicOn(false);
  audio.setSoundOn(true);
  EXPECT_FALSE(rec.musicOn);
  audio.setMusicOn(true);
  EXPECT_TRUE(rec.musicOn);
}

// A back end that takes the loops themselves, as the device's does.
struct LoopBackend : RecordingBackend {
  bool wantsSounds() const override { return true; }
  void setMusic(const std::string& name, const MusicLoop* loop) override {
    music = name;
    loops += loop != nullptr;
  }
  int loops = 0;
};

TEST(AudioSystem, PlaysTheLoopAskedForAndKeepsTheMusicGoingForOneThatIsMissing) {
  World world(WorldConfig{kAssets, 1});
  registerAudioAssets(world.resources());
  auto& audio = world.addSystem<AudioSystem>(world, std::make_unique<LoopBackend>());
  auto& rec = static_cast<LoopBackend&>(audio.backend());
  LogCapture capture;
  playMusic(world, "Audio/Music Snow");  // before the first frame: started by it
  EXPECT_EQ(rec.loops, 0);
  world.step(1.f / 60);
  EXPECT_EQ(rec.music, "Audio/Music Snow");
  EXPECT_EQ(rec.loops, 1);
  playMusic(world, "Audio/Music Snow");  // the same again changes nothing
  EXPECT_EQ(rec.loops, 1);
  for (int i = 0; i < 2; ++i) playMusic(world, "Audio/Music Nowhere");
  EXPECT_EQ(rec.music, "Audio/Music Snow");
  EXPECT_EQ(audio.music(), "Audio/Music Snow");
  EXPECT_EQ(capture.count(LogLevel::warning, "audio: no music loop \"Audio/Music Nowhere\"; the music goes on as it was"), 1);
  playMusic(world, "Audio/Music Candy");
  EXPECT_EQ(rec.music, "Audio/Music Candy");
  EXPECT_EQ(rec.loops, 2);
}

TEST(AudioSystem, HeadlessOpensNoDeviceAndRendersNothing) {
  World world(WorldConfig{kAssets, 1});
  AudioSystem& audio = registerAudio(world, true);
  for (int i = 0; i < 3; ++i) world.step(1.f / 60);
  play(world, "shot");
  EXPECT_FALSE(audio.backend().hasDevice());
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

}  // namespace
}  // namespace engine::audio
