// The mixer: sums the playing effects and the music loop into output samples.
//
// Effects are mono sample buffers played once; the music is one buffer played in a loop. The
// effects' and the music's volumes glide to their targets within 20 ms, so switching either off
// never clicks; the music dips a little while effects play. A new loop given while one plays
// takes over in a crossfade of kMusicCrossfade seconds, starting from its beginning. The sum goes through a soft limiter
// that keeps every sample inside -1..1. The mixer knows nothing of devices or threads: the back
// end calls mix() from wherever its device asks for samples (and keeps calls apart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine::audio {

using Samples = std::shared_ptr<const std::vector<float>>;

class Mixer {
 public:
  explicit Mixer(int sampleRate);

  // Starts `samples` at `gain`. `group` identifies the sound: at most `maxVoices` copies of one
  // group play at once, and none starts within `minGap` seconds of the last. Returns false when
  // the copy was dropped.
  bool play(Samples samples, float gain, int group, int maxVoices, float minGap);
  static constexpr float kMusicCrossfade = 0.5f;
  void setMusic(Samples loop, float gain);
  void setEffectsOn(bool on) { effectsTarget_ = on ? 1.f : 0.f; }
  void setMusicOn(bool on) { musicTarget_ = on ? 1.f : 0.f; }

  // Writes `frames` mono samples.
  void mix(float* out, std::size_t frames);
  // Writes `frames` interleaved frames of `channels` signed 16-bit samples (the same on each).
  void mixS16(std::int16_t* out, std::size_t frames, int channels);

  int voiceCount() const { return int(voices_.size()); }
  static float limit(float x);

 private:
  struct Voice {
    Samples samples;
    std::size_t position = 0;
    float gain = 1;
    int group = 0;
  };
  int sampleRate_;
  std::vector<Voice> voices_;
  std::vector<std::uint64_t> lastStart_;  // per group, in samples mixed; 0: never
  std::uint64_t clock_ = 0;
  struct Loop {
    Samples samples;
    float gain = 0;
    std::size_t position = 0;
    float next(); // this sample times the gain; steps on, round the loop
  };
  Loop music_, leaving_;  // the loop, and the one it is taking over from
  float crossfade_ = 1;   // 0..1 of the way from leaving_ to music_
  // Both start silent and fade in, so a switch that is off from the start is never heard.
  float effects_ = 0, effectsTarget_ = 1;
  float musicLevel_ = 0, musicTarget_ = 1;
  float duck_ = 1;
  std::vector<float> scratch_;
};

}  // namespace engine::audio
