// The audio system and its plain back ends. See audio.h.
#include "engine/audio/audio.h"

#include "engine/audio/synth.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"

namespace engine::audio {

// Passes cues, music and the two switches from the game to whichever back end is in place. Loading
// waits for the first beginFrame(): a back end that wants sounds gets the bank and then the music
// loop asked for so far, another gets only the loop's name. Until then playMusic() just remembers
// the name. The free functions find the world's system and do nothing without one.
std::vector<std::string> RecordingBackend::names() const {
  std::vector<std::string> out;
  out.reserve(cues.size());
  for (const Cue& c : cues) out.push_back(c.name);
  return out;
}

AudioSystem::AudioSystem(World& world, std::unique_ptr<Backend> backend)
    : world_(world), backend_(backend ? std::move(backend) : std::make_unique<NullBackend>()) {
  applySwitches();
}

void AudioSystem::setBackend(std::unique_ptr<Backend> backend) {
  backend_ = backend ? std::move(backend) : std::make_unique<NullBackend>();
  // Makes the next beginFrame() hand the new back end the sounds and the current music.
  loaded_ = false;
  applySwitches();
}

void AudioSystem::play(const std::string& name, float semitones) {
  if (soundOn_) backend_->play(name, semitones);
}

void AudioSystem::setSoundOn(bool on) {
  soundOn_ = on;
  applySwitches();
}

void AudioSystem::setMusicOn(bool on) {
  musicOn_ = on;
  applySwitches();
}

void AudioSystem::applySwitches() {
  backend_->setEffectsOn(soundOn_);
  // Turning sound off silences music too, but musicOn_ keeps its value for when sound returns.
  backend_->setMusicOn(soundOn_ && musicOn_);
}

void AudioSystem::beginFrame() {
  if (loaded_) return;
  loaded_ = true;
  if (!backend_->wantsSounds()) {
    if (!music_.empty()) backend_->setMusic(music_, nullptr);
    return;
  }
  auto sounds = world_.resources().load<SoundBank>("Audio/Sounds");
  if (!sounds) Log::warning("audio: no sound bank \"Audio/Sounds\": effects stay silent");
  // Called even without a bank, because the device back end starts its device in load().
  backend_->load(sounds.get());
  startMusic();
  applySwitches();
}

void AudioSystem::playMusic(const std::string& asset) {
  if (asset.empty() || asset == music_) return;
  std::string before = music_;
  // Set before the checks because startMusic() and beginFrame() read it; a missing file puts the
  // old name back.
  music_ = asset;
  if (!loaded_) return;  // the first frame starts it
  if (!backend_->wantsSounds()) {
    backend_->setMusic(music_, nullptr);
    return;
  }
  if (!world_.resources().fileExists(asset, ".json")) {
    if (missing_.insert(asset).second) Log::warning("audio: no music loop \"" + asset + "\"; the music goes on as it was");
    music_ = before;
    return;
  }
  startMusic();
}

void AudioSystem::startMusic() {
  if (music_.empty()) return;
  auto music = world_.resources().load<MusicLoop>(music_);
  if (!music) {
    if (missing_.insert(music_).second) Log::warning("audio: no music loop \"" + music_ + "\": no music");
    return;
  }
  backend_->setMusic(music_, music.get());
}

void play(World& world, const std::string& name, float semitones) {
  if (AudioSystem* a = AudioSystem::of(world)) a->play(name, semitones);
}

void playMusic(World& world, const std::string& asset) {
  if (AudioSystem* a = AudioSystem::of(world)) a->playMusic(asset);
}

AudioSystem& registerAudio(World& world, bool headless) {
  registerAudioAssets(world.resources());
  // A second call returns the system already there, whatever `headless` says.
  if (AudioSystem* existing = AudioSystem::of(world)) return *existing;
  return world.addSystem<AudioSystem>(world, headless ? std::make_unique<NullBackend>() : makeDeviceBackend());
}

}  // namespace engine::audio
