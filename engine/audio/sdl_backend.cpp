// The device back end: SDL's audio device pulls samples from the mixer on SDL's audio thread;
// the game's calls reach the mixer under the device lock.
#include <SDL.h>

#include <cmath>
#include <map>
#include <set>

#include "engine/audio/audio.h"
#include "engine/audio/mixer.h"
#include "engine/audio/synth.h"
#include "engine/core/log.h"

namespace engine::audio {

namespace {

// Renders sounds and music into sample buffers on the game's side and lets a Mixer play them on
// SDL's audio thread. makeDeviceBackend() opens the device paused and attaches it, and load()
// fills the entries and starts it. From then on the callback touches only the mixer and the
// channel count, while the entries and loops belong to the game's side and need no lock.
class SdlBackend : public Backend {
 public:
  explicit SdlBackend(int channels) : channels_(channels), mixer_(kSampleRate) {}
  ~SdlBackend() override {
    // No device was attached, so makeDeviceBackend() has already shut the audio subsystem down
    // itself.
    if (device_ == 0) return;
    // Closing stops the callback before the mixer it reads is destroyed.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  void attach(SDL_AudioDeviceID device) { device_ = device; }

  static void callback(void* self, Uint8* stream, int bytes) {
    auto* b = static_cast<SdlBackend*>(self);
    // One frame is a 16-bit sample for each channel: 4096 bytes in stereo are 1024 frames.
    std::size_t frames = std::size_t(bytes) / (sizeof(std::int16_t) * std::size_t(b->channels_));
    b->mixer_.mixS16(reinterpret_cast<std::int16_t*>(stream), frames, b->channels_);
  }

  bool wantsSounds() const override { return true; }
  bool hasDevice() const override { return true; }

  void load(const SoundBank* sounds) override {
    if (sounds)
      for (const SoundDef& s : sounds->sounds) {
        Entry e;
        e.def = s;
        // The count before inserting gives each stored sound its own group in the mixer. If a name
        // comes twice, the first stays.
        e.group = int(entries_.size());
        // Key 0 is the unpitched sound, so variant(0) finds it ready.
        e.variants[0] = std::make_shared<const std::vector<float>>(renderSound(s));
        for (float semitones : s.prepare) e.variant(semitones);
        entries_.emplace(s.name, std::move(e));
      }
    // Runs without a bank too, so that music can still play.
    SDL_PauseAudioDevice(device_, 0);
  }

  void setMusic(const std::string& name, const MusicLoop* music) override {
    if (!music) return;
    // Rendered the first time it is asked for (a few milliseconds), then kept.
    Samples& loop = loops_[name];
    // Rendered before the lock is taken, so the audio thread is not held up. Keeping the buffer
    // also lets the mixer recognise a loop it is already playing.
    if (!loop) loop = std::make_shared<const std::vector<float>>(renderMusic(*music));
    SDL_LockAudioDevice(device_);
    mixer_.setMusic(loop, 1);
    SDL_UnlockAudioDevice(device_);
  }

  void play(const std::string& name, float semitones) override {
    auto it = entries_.find(name);
    if (it == entries_.end()) {
      if (unknown_.insert(name).second) Log::warning("audio: no sound named \"" + name + "\" in Audio/Sounds");
      return;
    }
    Entry& e = it->second;
    Samples samples = e.variant(semitones);
    SDL_LockAudioDevice(device_);
    mixer_.play(samples, 1, e.group, e.def.maxVoices, e.def.minGap);
    SDL_UnlockAudioDevice(device_);
  }

  void setEffectsOn(bool on) override {
    SDL_LockAudioDevice(device_);
    mixer_.setEffectsOn(on);
    SDL_UnlockAudioDevice(device_);
  }
  void setMusicOn(bool on) override {
    SDL_LockAudioDevice(device_);
    mixer_.setMusicOn(on);
    SDL_UnlockAudioDevice(device_);
  }

 private:
  struct Entry {
    SoundDef def;
    int group = 0;
    std::map<int, Samples> variants;
    // A pitched copy, rendered once per quarter semitone and kept.
    Samples variant(float semitones) {
      // 4 semitones give key 16 and a rate of 2^(16/48), about 1.26; 0.1 rounds to key 0 and
      // shares the plain sound.
      int key = int(std::lround(semitones * 4));
      Samples& s = variants[key];
      if (!s) s = std::make_shared<const std::vector<float>>(renderSound(def, std::pow(2.f, float(key) / 48.f)));
      return s;
    }
  };
  SDL_AudioDeviceID device_ = 0;
  int channels_;
  Mixer mixer_;
  std::map<std::string, Entry> entries_;
  std::map<std::string, Samples> loops_;
  std::set<std::string> unknown_;
};

}  // namespace

std::unique_ptr<Backend> makeDeviceBackend() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::info(std::string("audio: no audio device (") + SDL_GetError() + "): playing without sound");
    return std::make_unique<NullBackend>();
  }
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &SdlBackend::callback;
  // The device opens paused: the callback runs only once load() has given it the sounds.
  auto backend = std::make_unique<SdlBackend>(2);
  // SDL keeps this raw pointer; moving the unique_ptr leaves the object where it is.
  want.userdata = backend.get();
  // The last 0 allows no changes to the format, so SDL converts for the device and the callback
  // gets what was asked for.
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device == 0) {
    Log::info(std::string("audio: the audio device did not open (") + SDL_GetError() + "): playing without sound");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return std::make_unique<NullBackend>();
  }
  backend->attach(device);
  return backend;
}

}  // namespace engine::audio
