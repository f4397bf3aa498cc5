// The player's preferences: sound, music and vibration, each on or off.
//
// They live in "prefs.json" in the data folder, a small file of their own apart from the save
// record, written atomically whenever one changes. A missing file gives the defaults (all on);
// a damaged one gives the defaults for what cannot be read, with a warning naming the file.
// Applying them switches the audio system's sound and music and lets haptics play or not.
#pragma once

#include <string>

#include "engine/core/world.h"

namespace StandardAssets {

enum class Preference { sound, music, vibration };

// "sound", "music", "vibration"; nullptr for anything else.
const char* preferenceName(Preference p);

struct PreferenceValues {
  bool sound = true;
  bool music = true;
  bool vibration = true;
  bool& operator[](Preference p);
  bool operator[](Preference p) const { return const_cast<PreferenceValues&>(*this)[p]; }
};

// Reads a preferences file: defaults where it is missing or damaged (each fault in *warnings,
// one line each, naming the file).
PreferenceValues readPreferences(const std::string& path, std::string* warnings = nullptr);
bool writePreferences(const std::string& path, const PreferenceValues& values, std::string* error = nullptr);

class Preferences : public engine::System {
 public:
  // Reads `path` at once and applies what it holds.
  Preferences(engine::World& world, std::string path);
  static Preferences* of(engine::World& world) { return world.system<Preferences>(); }

  bool get(Preference p) const { return values_[p]; }
  // Changes one preference, applies it and saves the file (an error is logged, the value kept).
  void set(Preference p, bool on);
  const PreferenceValues& values() const { return values_; }
  const std::string& path() const { return path_; }

  // Hands the values to the audio system and the haptics (again on the first frame, for
  // systems added after this one).
  void apply();
  void beginFrame() override;

 private:
  engine::World& world_;
  std::string path_;
  PreferenceValues values_;
  bool appliedInFrame_ = false;
};

}  // namespace StandardAssets
