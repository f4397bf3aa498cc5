// Sound synthesis: effects and a music loop made from parameters in assets, no recorded files.
//
// A tone is one oscillator (sine, triangle, square, saw or noise) with an exponential pitch
// sweep, a soft attack, an exponential decay, a release that ends exactly at zero, and a gentle
// low-pass filter. A sound is a few tones at chosen offsets; a music loop is tracks of notes
// played by one tone each, rendered so that its end joins its start. Everything is rendered
// once into mono float samples (-1..1) at the mixer's rate.
//
// Assets: "Audio/Sounds" (SoundBank: the effects by name) and "Audio/Music" (MusicLoop).
#pragma once

#include <string>
#include <vector>

#include "engine/core/fields.h"
#include "engine/core/resources.h"

namespace engine::audio {

enum class Wave { sine, triangle, square, saw, noise };

}  // namespace engine::audio

namespace engine {
template <>
struct EnumNames<audio::Wave> {
  static constexpr const char* const list[] = {"sine", "triangle", "square", "saw", "noise"};
  static constexpr std::span<const char* const> names{list};
};
}  // namespace engine

namespace engine::audio {

inline constexpr int kSampleRate = 44100;

struct Tone {
  Wave wave = Wave::sine;
  float start = 0;     // seconds from the start of the sound
  float length = 0.2f; // seconds, release included
  float freq = 440;    // Hz at the start
  float freqEnd = 0;   // Hz at the end (exponential sweep); 0: no sweep
  float attack = 0.005f;   // seconds of a raised-cosine fade in (at least 2 ms)
  float decay = 0;         // time constant of an exponential fall, seconds; 0: none
  float release = 0.03f;   // seconds of a cosine fade out at the end (at least 5 ms)
  float gain = 0.5f;
  float lowpass = 0;       // cut-off in Hz of a two-pole smoothing filter; 0: none
  float vibrato = 0;       // depth in semitones of a 6 Hz wobble
  void describe(Fields& f);
};

struct SoundDef {
  std::string name;
  float gain = 1;
  int maxVoices = 3;     // at most this many copies at once; more are dropped
  float minGap = 0.03f;  // seconds: a copy started sooner after the last one is dropped
  std::vector<float> prepare;  // semitone offsets it is played at, rendered ahead with the rest
  std::vector<Tone> tones;
  void describe(Fields& f);
};

class SoundBank : public Asset {
  KM_ASSET(SoundBank)
 public:
  std::vector<SoundDef> sounds;
  void describe(Fields& f) override;
  const SoundDef* find(const std::string& name) const;
};

struct MusicTrack {
  Tone instrument;           // start, length and freq are taken from each note
  std::vector<Vec3> notes;   // [step, MIDI note, length in steps]
  void describe(Fields& f);
};

class MusicLoop : public Asset {
  KM_ASSET(MusicLoop)
 public:
  float bpm = 100;
  int stepsPerBeat = 4;
  int steps = 64;  // loop length
  float gain = 1;
  std::vector<MusicTrack> tracks;
  void describe(Fields& f) override;
  double seconds() const;
};

// Adds `tone` into `out` (grown as needed) starting at sample `offset`, its pitch scaled by
// `pitch`; with `wrap`, samples past the end wrap to the start instead (for loops).
void renderTone(const Tone& tone, float pitch, std::vector<float>& out, std::size_t offset, bool wrap,
                unsigned& noiseSeed);
std::vector<float> renderSound(const SoundDef& sound, float pitch = 1);
std::vector<float> renderMusic(const MusicLoop& music);

float midiToHz(float note);

// Loudness of a buffer: the largest magnitude and the root mean square.
struct Level {
  float peak = 0;
  float rms = 0;
};
Level measure(const float* samples, std::size_t count);

void registerAudioAssets(ResourceStore& store);

}  // namespace engine::audio
