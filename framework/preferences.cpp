// The player's preferences. See preferences.h.
#include "framework/preferences.h"

#include <nlohmann/json.hpp>

#include "engine/audio/audio.h"
#include "engine/core/log.h"
#include "engine/packages/haptics/haptics.h"
#include "engine/services/data_folder.h"

namespace StandardAssets {

namespace {

// Reading, writing and the unknown-key check all walk this list, so a preference left out of it
// would be neither loaded nor saved, and its key would be reported as unknown.
constexpr Preference kAll[] = {Preference::sound, Preference::music, Preference::vibration};

}  // namespace

const char* preferenceName(Preference p) {
  switch (p) {
    case Preference::sound: return "sound";
    case Preference::music: return "music";
    case Preference::vibration: return "vibration";
  }
  return nullptr;
}

bool& PreferenceValues::operator[](Preference p) {
  switch (p) {
    case Preference::music: return music;
    case Preference::vibration: return vibration;
    // Sound shares the return after the switch, which also gives a value outside the enumeration
    // something to refer to.
    case Preference::sound: break;
  }
  return sound;
}

PreferenceValues readPreferences(const std::string& path, std::string* warnings) {
  PreferenceValues values;
  auto warn = [&](const std::string& what) {
    if (warnings) *warnings += "preferences " + path + ": " + what + "\n";
  };
  if (!engine::services::fileExists(path)) return values;
  std::string error;
  auto bytes = engine::services::readFile(path, &error);
  if (!bytes) {
    warn("cannot be read (" + error + "); using the defaults");
    return values;
  }
  // The final false turns parse exceptions off: malformed text yields a discarded value, which is
  // not an object, so the next check catches it together with valid JSON of another kind, such as
  // an array.
  nlohmann::json j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!j.is_object()) {
    warn("not a JSON object; using the defaults");
    return values;
  }
  for (Preference p : kAll) {
    auto it = j.find(preferenceName(p));
    if (it == j.end()) continue;
    // A value of the wrong type leaves the default in place: {"sound": 0, "music": false} gives
    // sound on with a warning, music off, and vibration on because its key is absent.
    if (it->is_boolean()) values[p] = it->get<bool>();
    else warn(std::string("\"") + preferenceName(p) + "\" is not true or false; using on");
  }
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (Preference p : kAll) known = known || it.key() == preferenceName(p);
    if (!known) warn("unknown key \"" + it.key() + "\" ignored");
  }
  return values;
}

bool writePreferences(const std::string& path, const PreferenceValues& values, std::string* error) {
  nlohmann::json j = nlohmann::json::object();
  for (Preference p : kAll) j[preferenceName(p)] = values[p];
  std::string text = j.dump(2) + "\n";
  return engine::services::writeFileAtomically(path, std::vector<unsigned char>(text.begin(), text.end()), error);
}

Preferences::Preferences(engine::World& world, std::string path) : world_(world), path_(std::move(path)) {
  std::string warnings;
  values_ = readPreferences(path_, &warnings);
  std::size_t from = 0;
  // Each warning ends with a newline, so find succeeds on every pass and end + 1 is the start of
  // the next one.
  while (from < warnings.size()) {
    std::size_t end = warnings.find('\n', from);
    engine::Log::warning(warnings.substr(from, end - from));
    from = end + 1;
  }
  apply();
}

void Preferences::set(Preference p, bool on) {
  // The value changes and takes effect before the write, so a failed save still leaves the
  // player's choice working for this run.
  values_[p] = on;
  apply();
  std::string error;
  if (!writePreferences(path_, values_, &error))
    engine::Log::error("preferences: cannot save " + path_ + " (" + error + ")");
}

void Preferences::apply() {
  if (auto* audio = engine::audio::AudioSystem::of(world_)) {
    audio->setSoundOn(values_.sound);
    audio->setMusicOn(values_.music);
  }
  engine::haptics::setEnabled(values_.vibration);
}

void Preferences::beginFrame() {
  // Later frames stop here, since set applies each change itself.
  if (appliedInFrame_) return;
  appliedInFrame_ = true;
  apply();
}

}  // namespace StandardAssets
