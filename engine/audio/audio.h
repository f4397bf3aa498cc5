// Sound for the game: cues by name, music loops, and the sound and music switches.
//
//   engine::audio::play(world, "merge", 4);   // the merge sound, four semitones up
//   engine::audio::playMusic(world, "Audio/Music Beach");  // this loop from now on
//
// The AudioSystem hands cues to a back end: the device back end (SDL's audio; the sounds of
// "Audio/Sounds" are rendered once, on the first frame, and each music loop the first time it
// is asked for; there is no music until a loop is asked for), the null
// back end of headless runs (no device, nothing rendered, nothing mixed) or the recording back
// end of tests. With sound off no cue reaches the back end and the device plays silence; music
// plays only while both sound and music are on.
#pragma once

#include <memory>
#include <set>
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
  virtual void load(const SoundBank* /*sounds*/) {}
  virtual void play(const std::string& name, float semitones) = 0;
  // The music loop from now on, by asset name; `loop` is null for a back end that renders none.
  virtual void setMusic(const std::string& /*name*/, const MusicLoop* /*loop*/) {}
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
  std::string music;  // the loop asked for last
  void play(const std::string& name, float semitones) override { cues.push_back({name, semitones}); }
  void setMusic(const std::string& name, const MusicLoop*) override { music = name; }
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
  // Plays the music loop of that asset from now on (crossfading from the one before); a name
  // that is no loop is reported once and the music goes on as it was.
  void playMusic(const std::string& asset);
  const std::string& music() const { return music_; }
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
  void startMusic();
  bool loaded_ = false;
  std::string music_;  // the loop asked for last
  std::set<std::string> missing_;  // loops reported missing
  bool soundOn_ = true;
  bool musicOn_ = true;
};

// Plays a cue when the world has an audio system; does nothing otherwise.
void play(World& world, const std::string& name, float semitones = 0);
// Switches the music loop when the world has an audio system; does nothing otherwise.
void playMusic(World& world, const std::string& asset);

// Adds the audio system: the null back end when headless, the device otherwise.
AudioSystem& registerAudio(World& world, bool headless);

}  // namespace engine::audio
