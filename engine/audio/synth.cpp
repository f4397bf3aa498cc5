// Sound synthesis from asset parameters. See synth.h.
#include "engine/audio/synth.h"

#include <algorithm>
#include <cmath>

namespace engine::audio {

namespace {

// Turns tone, sound and loop descriptions into mono float samples. renderSound and renderMusic
// work out where each tone starts and hand it to renderTone, which adds it into a shared buffer,
// so overlapping tones mix. An effect's buffer grows to fit its tones, while a loop's is sized
// first and late samples wrap to its start. The noise seed passes by reference from tone to tone
// and starts from a fixed value, so the same input renders the same samples.
constexpr double kPi = 3.14159265358979323846;

// Band-limited step correction for the jumps of saw and square waves, so high notes stay clean.
double polyBlep(double t, double dt) {
  // The correction covers one sample step on each side of the jump: with dt 0.1 it rises from -1
  // at t 0 through -0.25 at 0.05 to 0 at 0.1, and from 0 at 0.9 towards 1 just before the wrap.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1;
  }
  if (t > 1 - dt) {
    t = (t - 1) / dt;
    return t * t + t + t + 1;
  }
  return 0;
}

}  // namespace

void Tone::describe(Fields& f) {
  f("wave", wave);
  f("start", start);
  f("length", length);
  f("freq", freq);
  f("freqEnd", freqEnd);
  f("attack", attack);
  f("decay", decay);
  f("release", release);
  f("gain", gain);
  f("lowpass", lowpass);
  f("vibrato", vibrato);
}

void SoundDef::describe(Fields& f) {
  f("name", name);
  f("gain", gain);
  f("maxVoices", maxVoices);
  f("minGap", minGap);
  f("prepare", prepare);
  f("tones", tones);
}

void SoundBank::describe(Fields& f) { f("sounds", sounds); }

// The first of several equal names wins. The pointer refers into the sounds vector, so it is good
// only while that vector is unchanged.
const SoundDef* SoundBank::find(const std::string& name) const {
  for (const SoundDef& s : sounds)
    if (s.name == name) return &s;
  return nullptr;
}

void MusicTrack::describe(Fields& f) {
  f("instrument", instrument);
  f("notes", notes);
}

void MusicLoop::describe(Fields& f) {
  f("bpm", bpm);
  f("stepsPerBeat", stepsPerBeat);
  f("steps", steps);
  f("gain", gain);
  f("tracks", tracks);
}

double MusicLoop::seconds() const {
  // Zero or negative timing gives length 0, which renderMusic turns into an empty buffer. The
  // defaults give 64 * 60 / 100 / 4 = 9.6 seconds.
  if (bpm <= 0 || stepsPerBeat <= 0 || steps <= 0) return 0;
  return double(steps) * 60.0 / double(bpm) / double(stepsPerBeat);
}

float midiToHz(float note) { return 440.f * std::pow(2.f, (note - 69.f) / 12.f); }

void renderTone(const Tone& tone, float pitch, std::vector<float>& out, std::size_t offset, bool wrap,
                unsigned& noiseSeed) {
  const double sr = kSampleRate;
  const double length = std::max(0.0, double(tone.length));
  const std::size_t n = std::size_t(length * sr);
  // An empty loop buffer must stop here, as the wrap below takes a remainder by its size.
  if (n == 0 || (wrap && out.empty())) return;
  if (!wrap && out.size() < offset + n) out.resize(offset + n, 0.f);

  const double attack = std::max(0.002, std::min(double(tone.attack), length / 2));
  // The minimum wins over the tone's length: a 4 ms tone still gets a 5 ms release, so releaseAt
  // is -1 ms and the fade is already under way at the first sample.
  const double release = std::max(0.005, std::min(double(tone.release), length - attack));
  const double releaseAt = length - release;
  const double f0 = std::max(1.0, double(tone.freq) * pitch);
  // Pitch is left out because f0 carries it and so scales both ends of the sweep.
  const double sweep = tone.freqEnd > 0 && tone.freq > 0 ? double(tone.freqEnd) / double(tone.freq) : 1.0;
  // Smoothing factor of each filter pole: about 0.13 for 1000 Hz, while 1 lets the wave through
  // unchanged.
  const double lp = tone.lowpass > 0 ? 1.0 - std::exp(-2.0 * kPi * double(tone.lowpass) / sr) : 1.0;
  double phase = 0, lp1 = 0, lp2 = 0;

  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / sr;
    double f = sweep != 1.0 ? f0 * std::pow(sweep, t / length) : f0;
    if (tone.vibrato != 0) f *= std::pow(2.0, double(tone.vibrato) * std::sin(2 * kPi * 6.0 * t) / 12.0);
    // At most half a cycle per sample, which also keeps the two correction windows of polyBlep
    // from overlapping.
    const double dt = std::min(0.5, f / sr);
    double v = 0;
    switch (tone.wave) {
      case Wave::sine: v = std::sin(2 * kPi * phase); break;
      case Wave::triangle: v = 4.0 * std::fabs(phase - 0.5) - 1.0; break;
      case Wave::saw: v = 2.0 * phase - 1.0 - polyBlep(phase, dt); break;
      case Wave::square: {
        // p2 is the phase measured from the falling edge at 0.5, so that jump gets its own
        // correction with the opposite sign.
        double p2 = phase + 0.5 - std::floor(phase + 0.5);
        v = (phase < 0.5 ? 1.0 : -1.0) + polyBlep(phase, dt) - polyBlep(p2, dt);
        break;
      }
      case Wave::noise:
        noiseSeed = noiseSeed * 1664525u + 1013904223u;
        v = double(noiseSeed >> 8) / double(1u << 23) - 1.0;
        break;
    }
    // Summing steps, rather than computing the phase from t, keeps the wave continuous while sweep
    // and vibrato change the frequency.
    phase += dt;
    phase -= std::floor(phase);
    lp1 += lp * (v - lp1);
    lp2 += lp * (lp1 - lp2);

    double env = 1;
    if (t < attack) env = 0.5 - 0.5 * std::cos(kPi * t / attack);
    if (tone.decay > 0) env *= std::exp(-t / double(tone.decay));
    if (t > releaseAt) env *= 0.5 + 0.5 * std::cos(kPi * std::min(1.0, (t - releaseAt) / release));

    std::size_t at = offset + i;
    if (wrap) at %= out.size();
    out[at] += float(lp2 * env * double(tone.gain));
  }
}

std::vector<float> renderSound(const SoundDef& sound, float pitch) {
  std::vector<float> out;
  unsigned seed = 0x2545F491u;
  for (const Tone& t : sound.tones) {
    // The pitch scales every frequency; lengths and envelopes stay as they are.
    std::size_t offset = std::size_t(std::max(0.f, t.start) * kSampleRate);
    renderTone(t, pitch, out, offset, false, seed);
  }
  for (float& s : out) s *= sound.gain;
  return out;
}

std::vector<float> renderMusic(const MusicLoop& music) {
  const double seconds = music.seconds();
  std::vector<float> out(std::size_t(seconds * kSampleRate), 0.f);
  if (out.empty()) return out;
  const double step = seconds / double(music.steps);
  unsigned seed = 0x9E3779B9u;
  for (const MusicTrack& track : music.tracks) {
    for (const Vec3& note : track.notes) {
      Tone t = track.instrument;
      t.length = float(double(note.z) * step);
      float hz = midiToHz(note.y);
      // Keeps the instrument's sweep ratio, and must run before freq is replaced: 440 to 220
      // played at 220 Hz ends at 110.
      if (t.freqEnd > 0 && t.freq > 0) t.freqEnd = hz * t.freqEnd / t.freq;
      t.freq = hz;
      t.gain *= music.gain;
      std::size_t offset = std::size_t(double(note.x) * step * kSampleRate);
      renderTone(t, 1, out, offset, true, seed);
    }
  }
  return out;
}

Level measure(const float* samples, std::size_t count) {
  Level l;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    float a = std::fabs(samples[i]);
    l.peak = std::max(l.peak, a);
    sum += double(samples[i]) * double(samples[i]);
  }
  l.rms = count ? float(std::sqrt(sum / double(count))) : 0.f;
  return l;
}

void registerAudioAssets(ResourceStore& store) {
  store.registerType<SoundBank>();
  store.registerType<MusicLoop>();
}

}  // namespace engine::audio
