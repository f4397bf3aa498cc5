// Sound for the game: cues by name, one music loop, and the sound and music switches.
//
//   engine::audio::play(world, "merge", 4);   // the merge sound, four semitones up
//
// The AudioSystem hands cues to a back end: the device back end (SDL's audio; the sounds of
// "Audio/Sounds" and the loop of "Audio/Music" are rendered once, on the first frame), the null
// back end of headless runs (no device, nothing rendered, nothing mixed) or the recording back
// end of tests. With sound off no cue reaches the back end and the device plays silence; music
// plays only while both sound and music are on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/world.h"

namespace engine::audio {

class SoundBank;
class MusicLoop;

class Backend {
 public:
  virtual ~Backend() = default;
  // True when the back end needs the rendered sounds (load is then called once).
  virtual bool wantsSounds() const { return false; }
  virtual void load(const SoundBank* /*sounds*/, const MusicLoop* /*music*/) {}
  virtual void play(const std::string& name, float semitones) = 0;
  virtual void setEffectsOn(bool) {}
  virtual void setMusicOn(bool) {}
  virtual bool hasDevice() const { return false; }
};

// Headless: costs nothing.
class NullBackend : public Backend {
 public:
  void play(const std::string&, float) override {}
};

// Tests: remembers every cue that reached it and the music switch.
class RecordingBackend : public Backend {
 public:
  struct Cue {
    std::string name;
    float semitones;
  };
  std::vector<Cue> cues;
  bool musicOn = false;
  void play(const std::string& name, float semitones) override { cues.push_back({name, semitones}); }
  void setMusicOn(bool on) override { musicOn = on; }
  // The names of the cues so far, oldest first.
  std::vector<std::string> names() const;
  void clear() { cues.clear(); }
};

// SDL's default audio device; a null back end (and one info line) when none can be opened.
std::unique_ptr<Backend> makeDeviceBackend();

class AudioSystem : public System {
 public:
  explicit AudioSystem(World& world, std::unique_ptr<Backend> backend);
  static AudioSystem* of(World& world) { return world.system<AudioSystem>(); }

  void play(const std::string& name, float semitones = 0);
  void setSoundOn(bool on);
  void setMusicOn(bool on);
  bool soundOn() const { return soundOn_; }
  bool musicOn() const { return musicOn_; }

  Backend& backend() { return *backend_; }
  void setBackend(std::unique_ptr<Backend> backend);

  void beginFrame() override;

 private:
  void applySwitches();
  World& world_;
  std::unique_ptr<Backend> backend_;
  bool loaded_ = false;
  bool soundOn_ = true;
  bool musicOn_ = true;
};

// Plays a cue when the world has an audio system; does nothing otherwise.
void play(World& world, const std::string& name, float semitones = 0);

// Adds the audio system: the null back end when headless, the device otherwise.
AudioSystem& registerAudio(World& world, bool headless);

}  // namespace engine::audio
