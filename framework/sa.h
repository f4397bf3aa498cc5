// SA: the framework's hub. Static state shared by the whole run (settings, the save record,
// the text styles, the game flag and the game start/end events) and the operations that start
// and end a game, load scenes, save, play haptics, and a few small helpers. One SA component
// lives on the bootstrap object; it hosts the delayed end panel.
//
// SA::Hide holds the start-up steps (loading settings and the save record, the frame rate),
// the framework's logging and the first-run privacy-policy check.
#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/core/world.h"
#include "events/game_events.h"
#include "framework/save_data.h"
#include "framework/settings_data.h"

namespace engine {
class SceneObject;
class World;
}  // namespace engine

namespace StandardAssets {

class Initialize;

class SA : public engine::Component {
  KM_COMPONENT(SA)
 public:
  enum class HapticTypes : std::int32_t {
    Selection = 0, Success = 1, Warning = 2, Failure = 3,
    LightImpact = 4, MediumImpact = 5, HeavyImpact = 6, None = 7
  };

  static engine::Ref<SA> instance;
  static engine::Ref<Initialize> Init;
  static std::shared_ptr<SettingsData> Settings;
  // The progress record; null only before start-up has loaded it.
  static std::shared_ptr<StandardAssets::SaveData> SaveData;
  static std::shared_ptr<StandardAssets::TextSettingsData> TextSettingsData;
  static inline engine::Event<>& onStart = GameEvents::onStart;
  static inline engine::Event<bool>& onEnd = GameEvents::onEnd;

  static bool IsGame() { return isGame_; }
  static void IsGame(bool value);

  static void StartGame(bool openPanel = true);
  static void EndGame(bool win, float delay = 0, bool forceEnd = false, bool openPanel = true);
  static void ReloadScene(int sceneIndex = 1);
  static void LoadScene(int sceneIndex);
  static void Save();
  static int GetLevel();
  static void PlayHaptic(HapticTypes haptic);
  // Waits `time` real seconds, then calls `action` (if any); start it on a component.
  static engine::Routine Timer(float time, std::function<void()> action = nullptr);
  static std::string GetHierachyPath(const engine::SceneObject& current);
  static engine::Color HSVToRGB(float h, float s, float v, float alpha = 1);
  static engine::Color HSVToRGB360(float h, float s, float v, float alpha = 100);

  void whenCreated() override;

  class Hide {
   public:
    static int debugIndex;
    // "<data folder>/save.data", fixed when first asked for.
    static const std::string& savePath();

    static void Initialize();
    static void Load();
    static void LoadSettings();
    static void LoadSettingsData();
    static void LoadSaveData();
    static void SetFrameRate();
    // Empty while the last save of this run was written (or none was tried); otherwise why it
    // was not, naming the file: the progress since then is not on disk.
    static std::string SaveProblem();

    // The framework's diagnostic log: discards its arguments.
    template <class T>
    static void Log(const T&, const engine::SceneObject* = nullptr) {}
    template <class T>
    static void LogWarning(const T&, const engine::SceneObject* = nullptr) {}
    template <class T>
    static void LogError(const T&, const engine::SceneObject* = nullptr) {}

    // Numbered lines "SA(n): message" in the engine log; `message` is any value with a text
    // form (texts as they are, numbers and flags as streams write them).
    template <class T>
    static void EventLog(const T& message, const engine::SceneObject* context = nullptr) {
      eventLogLine(engine::LogLevel::info, textForm(message), context);
    }
    template <class T>
    static void EventLogWarning(const T& message, const engine::SceneObject* context = nullptr) {
      eventLogLine(engine::LogLevel::warning, textForm(message), context);
    }
    template <class T>
    static void EventLogError(const T& message, const engine::SceneObject* context = nullptr) {
      eventLogLine(engine::LogLevel::error, textForm(message), context);
    }

    // The world the hubs are views of (the framework was installed in it, or its bootstrap or
    // hub came last), or null.
    static engine::World* HubWorld();
    // Makes `world` the hubs' world; they are cleared when it is destroyed.
    static void TakeHubs(engine::World& world);
    // Back to the start-up state: every hub, the save path, the loader's and the event
    // router's statics. Runs when the hubs' world is destroyed.
    static void ClearHubs();

   private:
    friend class SA;
    friend struct HideTestAccess;
    static void LoadTextSettings();
    // First-run consent: until the policy is accepted, hold the scene change and show the
    // dialog. Not part of the default start-up. A dialog that cannot be shown releases the
    // hold, so the game starts; the flag stays unset and the next check asks again.
    static void CheckPrivacyPolicy();
    static void ShowPrivacyPolicy();
    static void LoadData();

    // The text form of a value as the analytics reports write it: flags "True"/"False",
    // floating-point numbers in their shortest usual form ("2.3").
    template <class T>
    static std::string textForm(const T& value) {
      if constexpr (std::is_convertible_v<const T&, std::string>) {
        return std::string(value);
      } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "True" : "False";
      } else if constexpr (std::is_floating_point_v<T>) {
        return floatText(float(value));
      } else {
        std::ostringstream out;
        out << value;
        return out.str();
      }
    }
    static std::string floatText(float value);
    static void eventLogLine(engine::LogLevel level, const std::string& text, const engine::SceneObject* context);
  };

 private:
  static bool isGame_;
  static engine::Routine EndDelay(float delay, bool win);
};

// Marker components attached to the bootstrap object.
class Development : public engine::Component {
  KM_COMPONENT(Development)
};
class OtherSettings : public engine::Component {
  KM_COMPONENT(OtherSettings)
};
class SDKScript : public engine::Component {
  KM_COMPONENT(SDKScript)
};

// The application identifier handed to the social SDK.
const char* socialAppId();

}  // namespace StandardAssets
