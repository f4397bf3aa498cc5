// The mixer. See mixer.h.
#include "engine/audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace engine::audio {

namespace {

constexpr int kMaxVoices = 24;
constexpr float kKnee = 0.7f;
constexpr float kCeiling = 0.98f;  // the limiter's output never reaches full scale

}  // namespace

Mixer::Mixer(int sampleRate) : sampleRate_(sampleRate) {}

float Mixer::limit(float x) {
  float a = std::fabs(x);
  if (a <= kKnee) return x;
  float y = kKnee + (kCeiling - kKnee) * std::tanh((a - kKnee) / (kCeiling - kKnee));
  return x < 0 ? -y : y;
}

bool Mixer::play(Samples samples, float gain, int group, int maxVoices, float minGap) {
  if (!samples || samples->empty() || group < 0) return false;
  if (std::size_t(group) >= lastStart_.size()) lastStart_.resize(std::size_t(group) + 1, 0);
  std::uint64_t gap = std::uint64_t(std::max(0.f, minGap) * float(sampleRate_));
  std::uint64_t last = lastStart_[std::size_t(group)];
  if (last != 0 && clock_ + 1 - last < gap) return false;
  int same = 0;
  for (const Voice& v : voices_) same += v.group == group;
  if (same >= std::max(1, maxVoices) || int(voices_.size()) >= kMaxVoices) return false;
  voices_.push_back(Voice{std::move(samples), 0, gain, group});
  lastStart_[std::size_t(group)] = clock_ + 1;
  return true;
}

void Mixer::setMusic(Samples loop, float gain) {
  if (loop && loop == music_.samples) {
    music_.gain = gain;
    return;
  }
  // The loop heard now leaves in a crossfade; before anything was heard it just goes. Half way
  // through another crossfade, the louder of the two leaves from the weight it has, and the
  // quieter one is dropped.
  bool heard = music_.samples && !music_.samples->empty() && musicLevel_ > 0;
  float weight = 1;  // of the loop that leaves, now
  if (!heard) {
    leaving_ = Loop{};
  } else if (crossfade_ >= 1) {
    leaving_ = music_;
  } else if (crossfade_ >= 0.5f) {
    leaving_ = music_;
    weight = std::sin(1.5707963f * crossfade_);
  } else {
    weight = std::cos(1.5707963f * crossfade_);
  }
  crossfade_ = heard ? std::acos(std::min(1.f, weight)) / 1.5707963f : 1.f;
  music_ = Loop{std::move(loop), gain, 0};
}

float Mixer::Loop::next() {
  if (!samples || samples->empty()) return 0;
  float v = (*samples)[position] * gain;
  if (++position >= samples->size()) position = 0;
  return v;
}

void Mixer::mix(float* out, std::size_t frames) {
  std::fill(out, out + frames, 0.f);
  const float glide = 1.f / (0.02f * float(sampleRate_));
  auto approach = [glide](float& value, float target) {
    if (value < target) value = std::min(target, value + glide);
    else if (value > target) value = std::max(target, value - glide);
  };

  // Effects, each voice at its own place; a finished voice leaves.
  for (Voice& v : voices_) {
    const std::vector<float>& s = *v.samples;
    std::size_t n = std::min(frames, s.size() - v.position);
    for (std::size_t i = 0; i < n; ++i) out[i] += s[v.position + i] * v.gain;
    v.position += n;
  }
  bool anyEffect = !voices_.empty() && effectsTarget_ > 0;
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                               [](const Voice& v) { return v.position >= v.samples->size(); }),
                voices_.end());

  // Volumes glide per sample; the music dips to 60% under effects (quickly down, slowly back).
  const float duckDown = 1.f / (0.05f * float(sampleRate_)), duckUp = 1.f / (0.4f * float(sampleRate_));
  const float duckTarget = anyEffect ? 0.6f : 1.f;
  const float crossStep = 1.f / (kMusicCrossfade * float(sampleRate_));
  for (std::size_t i = 0; i < frames; ++i) {
    approach(effects_, effectsTarget_);
    approach(musicLevel_, musicTarget_);
    if (duck_ > duckTarget) duck_ = std::max(duckTarget, duck_ - duckDown);
    else duck_ = std::min(duckTarget, duck_ + duckUp);
    float m = music_.next();
    if (crossfade_ < 1) {
      // Equal power: the two loops are unrelated, so their powers add.
      crossfade_ = std::min(1.f, crossfade_ + crossStep);
      float a = 1.5707963f * crossfade_;
      m = m * std::sin(a) + leaving_.next() * std::cos(a);
      if (crossfade_ >= 1) leaving_ = Loop{};
    }
    out[i] = limit(out[i] * effects_ + m * musicLevel_ * duck_);
  }
  clock_ += frames;
}

void Mixer::mixS16(std::int16_t* out, std::size_t frames, int channels) {
  scratch_.resize(frames);
  mix(scratch_.data(), frames);
  for (std::size_t i = 0; i < frames; ++i) {
    auto s = std::int16_t(std::lround(scratch_[i] * 32767.f));
    for (int c = 0; c < channels; ++c) out[i * std::size_t(channels) + std::size_t(c)] = s;
  }
}

}  // namespace engine::audio
