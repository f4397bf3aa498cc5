// The framework hub: game state, scene changes, saving and small helpers. See sa.h.
#include "framework/sa.h"

#include <cmath>
#include <optional>

#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/packages/alert/alert.h"
#include "engine/packages/haptics/haptics.h"
#include "engine/services/analytics.h"
#include "engine/services/data_folder.h"
#include "events/ad_script.h"
#include "events/event_script.h"
#include "framework/initialize.h"
#include "framework/load_script.h"
#include "framework/panel_manager_base.h"

namespace StandardAssets {

engine::Ref<SA> SA::instance;
engine::Ref<Initialize> SA::Init;
std::shared_ptr<SettingsData> SA::Settings;
std::shared_ptr<SaveData> SA::SaveData;
std::shared_ptr<TextSettingsData> SA::TextSettingsData;
bool SA::isGame_ = false;
int SA::Hide::debugIndex = 0;

namespace {

// An empty optional means the path has not been asked for yet; ClearHubs returns it to that state.
std::optional<std::string>& savePathSlot() {
  static std::optional<std::string> path;
  return path;
}

// Set when the save file on disk could be neither read nor moved aside: writing over it would
// destroy what it holds, so saving is refused for the run.
std::string& saveBlockedReason() {
  static std::string reason;
  return reason;
}

// The last save's failure, when it failed; the player is told once per run.
std::string& lastSaveFailure() {
  static std::string failure;
  return failure;
}
bool& playerToldOfFailedSave() {
  static bool told = false;
  return told;
}

engine::World* hubWorld() { return SA::Hide::HubWorld(); }

// The world that took the hubs last; cleared when it is destroyed.
engine::World*& hubOwner() {
  static engine::World* owner = nullptr;
  return owner;
}

struct HubsCleared {};  // the world clears the hubs it owns when destroyed

// Looks the manager up in the hubs' world at the moment of the call. With no world or no manager
// it logs a warning ending in forWhat and returns null, so callers test the result.
PanelManagerBase* panels(const char* forWhat) {
  engine::World* w = hubWorld();
  PanelManagerBase* m = w ? PanelManagerBase::of(*w) : nullptr;
  if (!m) engine::Log::warning(std::string("SA: no panel manager registered to ") + forWhat);
  return m;
}

}  // namespace

const char* socialAppId() {
#ifdef KM_APP_ID
  return KM_APP_ID;
#else
  return "000000000000000";
#endif
}

// ---- game state

void SA::IsGame(bool value) {
  Hide::Log(value ? "IsGame set true" : "IsGame set false");
  isGame_ = value;
}

// The flag is set before onStart is raised, so listeners already see a running game, and a
// StartGame called from one of them returns early instead of raising the event again.
void SA::StartGame(bool openPanel) {
  if (IsGame()) {
    Hide::Log("Game already started");
    return;
  }
  IsGame(true);
  onStart.raise();
  if (openPanel)
    if (PanelManagerBase* m = panels("open the game panel")) {
      m->Activate(PanelType::menu, false);
      m->Activate(PanelType::game, true);
    }
}

// Without forceEnd only a running game can end. As the flag is cleared first, a second call for
// the same game returns early and does not raise the level twice.
void SA::EndGame(bool win, float delay, bool forceEnd, bool openPanel) {
  if (!IsGame() && !forceEnd) {
    Hide::Log("SA.IsGame is false.");
    return;
  }
  IsGame(false);
  // Listeners run before the level goes up: after winning level 3 they still read 3 from GetLevel,
  // and only then is 4 stored and saved.
  onEnd.raise(win);
  if (win) {
    if (!SaveData) SaveData = std::make_shared<StandardAssets::SaveData>();
    SaveData->level = saturatingAdd(SaveData->level, 1, 0, kMaxLevel);
    Save();
  }
  if (!openPanel) return;
  if (delay == 0) {
    if (PanelManagerBase* m = panels(win ? "open the win panel" : "open the lose panel"))
      win ? m->WinPanel() : m->LosePanel();
    return;
  }
  // A routine needs a component to run on. Without a live SA component the delay cannot be waited
  // out, so the panel opens immediately rather than not at all.
  if (SA* host = instance.get()) {
    host->startRoutine(EndDelay(delay, win));
  } else {
    engine::Log::warning("SA: no SA component to wait for the end panel; opening it at once");
    if (PanelManagerBase* m = panels(win ? "open the win panel" : "open the lose panel"))
      win ? m->WinPanel() : m->LosePanel();
  }
}

// The panel manager is looked up after the wait, so the panel opens on whichever one is registered
// then, even if it was replaced during the delay.
engine::Routine SA::EndDelay(float delay, bool win) {
  co_await engine::waitRealSeconds(delay);
  if (PanelManagerBase* m = panels(win ? "open the win panel" : "open the lose panel"))
    win ? m->WinPanel() : m->LosePanel();
}

// ---- scenes

void SA::ReloadScene(int sceneIndex) {
  // The router's step and the load wait for the fade to complete. The index is captured by value
  // because ReloadScene has returned by then.
  FadeScript::StartFade(true, [sceneIndex] {
    EventScript::NextScene();
    LoadScene(sceneIndex);
  });
}

void SA::LoadScene(int sceneIndex) {
  if (engine::World* w = hubWorld()) w->loadScene(sceneIndex);
}

// ---- saving

void SA::Save() {
  // With loadSaveData off the record lives in memory only: LoadSaveData starts a fresh one and
  // nothing is written here.
  if (Settings && !Settings->loadSettings.loadSaveData) return;
  const std::string& path = Hide::savePath();
  // Each failure replaces the stored reason that SaveProblem returns, but the dialog appears only
  // for the first one of the run. The path is captured by reference, which is fine as the lambda
  // is used only within this call.
  auto failed = [&path](const std::string& why) {
    lastSaveFailure() = "progress could not be saved to " + path + ": " + why;
    if (playerToldOfFailedSave()) return;
    playerToldOfFailedSave() = true;
    auto dialog = engine::alert::AlertDialog::create(
        "Progress cannot be saved", "Your progress could not be saved on this device (" + why +
                                        "). You can play on, but what you win now may be lost.");
    dialog->setPositiveButton("OK", [] {});
    dialog->show();
  };
  if (!saveBlockedReason().empty()) {
    engine::Log::error("SA: not saving to " + path + ": " + saveBlockedReason());
    failed(saveBlockedReason());
    return;
  }
  // If no record has been loaded or created, a default one is written.
  StandardAssets::SaveData fresh;
  const StandardAssets::SaveData& record = SaveData ? *SaveData : fresh;
  std::string error;
  if (!save_file::store(path, record, &error)) {
    engine::Log::error("SA: cannot save the progress to " + path + " (" + error +
                       "); the previous save file is kept");
    failed(error);
    return;
  }
  // A successful write ends an earlier problem, so SaveProblem becomes empty again.
  lastSaveFailure().clear();
}

std::string SA::Hide::SaveProblem() { return lastSaveFailure(); }

int SA::GetLevel() { return SaveData ? SaveData->level : 0; }

void SA::PlayHaptic(HapticTypes haptic) {
  // The number is passed on unchanged, so HapticTypes and the engine's Pattern must keep the same
  // values.
  engine::haptics::play(static_cast<engine::haptics::Pattern>(static_cast<int>(haptic)));
}

// ---- helpers

engine::Routine SA::Timer(float time, std::function<void()> action) {
  co_await engine::waitRealSeconds(time);
  if (action) action();
}

// Recurses up to the root, which contributes its bare name, then appends one name per level on the
// way back: a Button under Panel under Canvas gives "Canvas/Panel/Button".
std::string SA::GetHierachyPath(const engine::SceneObject& current) {
  const engine::Transform* parent = current.transform().parent();
  if (!parent) return current.name();
  return GetHierachyPath(parent->object()) + "/" + current.name();
}

// Takes hue, saturation and value as fractions of 1. The hue picks one of six sectors, and f is
// the position within it. For (0.5, 1, 1) the sector is 3 and f is 0, so p is 0, q is 1 and the
// result is {0, 1, 1}, cyan.
engine::Color SA::HSVToRGB(float h, float s, float v, float alpha) {
  if (s == 0) return {v, v, v, alpha};
  float sector = h * 6.f;
  int i = int(std::floor(sector));
  float f = sector - float(i);
  float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  // The double remainder wraps hues outside 0 to 1, as % alone can be negative: a hue of -0.25
  // gives i = -2 and f = 0.5, hence case 4, the same as 0.75.
  switch (((i % 6) + 6) % 6) {
    case 0: return {v, t, p, alpha};
    case 1: return {q, v, p, alpha};
    case 2: return {p, v, t, alpha};
    case 3: return {p, q, v, alpha};
    case 4: return {t, p, v, alpha};
    default: return {v, p, q, alpha};
  }
}

// Hue is in degrees and the rest in percent: (180, 100, 50, 100) becomes (0.5, 1, 0.5, 1).
engine::Color SA::HSVToRGB360(float h, float s, float v, float alpha) {
  return HSVToRGB(h / 360.f, s / 100.f, v / 100.f, alpha / 100.f);
}

void SA::whenCreated() {
  instance = this;
  Hide::TakeHubs(world());
}

// ---- start-up

const std::string& SA::Hide::savePath() {
  auto& slot = savePathSlot();
  if (!slot) slot = engine::services::dataPath("save.data");
  return *slot;
}

// A world must have taken the hubs beforehand, or Load falls back to default settings and the
// frame rate is left alone. Settings and record are loaded before the components are added, so
// these find them in place. Without an Initialize component only the loading and frame rate steps
// happen.
void SA::Hide::Initialize() {
  savePath();
  Load();
  SetFrameRate();
  StandardAssets::Initialize* init = SA::Init.get();
  if (!init) return;
  engine::SceneObject& host = init->object();
  host.addComponent<LoadScript>();
  host.addComponent<EventScript>();
  host.addComponent<AdScript>();
  host.addComponent<Development>();
  host.addComponent<StandardAssets::OtherSettings>();
  host.addComponent<SDKScript>();
  host.addComponent<SA>();
  // Releases one hold on the scene change after a quarter of a real second, once all the
  // components above have been added.
  init->startRoutine(Timer(0.25f, [] { LoadScript::AddLoadOperation(false, "Init"); }));
}

// The settings come first, because LoadSaveData reads from them whether the save file is to be
// used.
void SA::Hide::Load() {
  LoadSettings();
  LoadSaveData();
}

void SA::Hide::LoadSettings() {
  LoadSettingsData();
  LoadTextSettings();
}

void SA::Hide::LoadSettingsData() {
  // Dropped first so that settings from an earlier load cannot survive when there is no world to
  // load from.
  SA::Settings = nullptr;
  if (engine::World* w = hubWorld()) SA::Settings = w->resources().load<SettingsData>("SettingsData");
  if (SA::Settings) return;
  // A default object stands in for a missing asset, so Settings is not null after this step.
  SA::Settings = std::make_shared<SettingsData>();
  SA::Settings->name = "SettingsData";
}

void SA::Hide::LoadTextSettings() {
  SA::TextSettingsData = SA::Settings ? SA::Settings->uiSettings.textStyles : nullptr;
}

void SA::Hide::LoadSaveData() {
  if (SA::Settings && !SA::Settings->loadSettings.loadSaveData) {
    SA::SaveData = std::make_shared<StandardAssets::SaveData>();
    return;
  }
  LoadData();
}

void SA::Hide::LoadData() {
  const std::string& path = savePath();
  save_file::LoadResult r = save_file::load(path);
  // The record is replaced whatever the status, so the game has one to play with even when the
  // file could not be used.
  SA::SaveData = std::make_shared<StandardAssets::SaveData>(r.data);
  for (const std::string& w : r.warnings) engine::Log::warning("SA: the save file " + path + " holds " + w);
  switch (r.status) {
    case save_file::LoadStatus::loaded:
    case save_file::LoadStatus::missing:
      break;
    case save_file::LoadStatus::damaged:
      // A damaged file that was moved aside leaves its place free, so saving stays on. If it is
      // still there, the block reason makes Save refuse for the rest of the run.
      if (!r.keptAs.empty()) {
        engine::Log::warning("SA: the save file " + path + " is not a readable save record (" + r.error +
                             "); its bytes are kept in " + r.keptAs + "; starting with a fresh record");
      } else {
        saveBlockedReason() = "the damaged save file could not be moved aside";
        engine::Log::error("SA: the save file " + path + " is not a readable save record (" + r.error +
                           "); starting with a fresh record, and saving is off for this run so "
                           "that the file is not overwritten");
      }
      break;
    case save_file::LoadStatus::unreadable:
      // An unreadable file may still hold good progress, so it must not be overwritten either.
      saveBlockedReason() = "the existing save file could not be read";
      engine::Log::error("SA: cannot read the save file (" + r.error +
                         "); starting with a fresh record, and saving is off for this run so that "
                         "the file is not overwritten");
      break;
  }
}

void SA::Hide::SetFrameRate() {
  if (engine::World* w = hubWorld()) {
    w->vSyncCount = 0;
    w->targetFrameRate = 60;
  }
}

// ---- logging

std::string SA::Hide::floatText(float value) { return engine::services::textOf(value); }

// The number is taken and advanced before writing, so a line logged during the write would get the
// next one. Counting restarts at 0 after ClearHubs.
void SA::Hide::eventLogLine(engine::LogLevel level, const std::string& text, const engine::SceneObject* context) {
  int n = debugIndex;
  debugIndex = n + 1;
  engine::Log::write(level, "SA(" + std::to_string(n) + "): " + text, context);
}

// ---- privacy-policy consent

void SA::Hide::CheckPrivacyPolicy() {
  if (SA::SaveData && SA::SaveData->privacyPolicyAccepted) return;
  // The hold is taken before the dialog is shown, since the accept and failure callbacks each
  // release one and must find it there.
  LoadScript::AddLoadOperation(true, "Privacy Policy");
  ShowPrivacyPolicy();
}

void SA::Hide::ShowPrivacyPolicy() {
  const auto& release = SA::Settings ? SA::Settings->releaseSettings : SettingsData::ReleaseSettings{};
  auto dialog = engine::alert::AlertDialog::create(release.privacyPolicyTitle, release.privacyPolicyDescription);
  dialog->setPositiveButton("OK", [] {
    if (!SA::SaveData) SA::SaveData = std::make_shared<StandardAssets::SaveData>();
    // Set before saving and before the hold is released, so the dismiss callback sees the consent
    // and does not show the dialog again.
    SA::SaveData->privacyPolicyAccepted = true;
    SA::Save();
    LoadScript::AddLoadOperation(false, "Privacy Policy");
  });
  // Copied for the callback, which can run after this function and its local release settings are
  // gone.
  std::string url = release.privacyPolicyURL;
  dialog->setNeutralButton("Privacy Policy", [url] { engine::alert::openUrl(url); });
  // The dialog keeps itself alive through this callback until the policy is accepted.
  std::weak_ptr<engine::alert::AlertDialog> weak = dialog;
  // Capturing the dialog by shared pointer would make it own itself through its callback and never
  // be freed, hence the weak one. Closing it without accepting shows it again.
  dialog->setDismissCallback([weak] {
    if (SA::SaveData && SA::SaveData->privacyPolicyAccepted) return;
    if (auto d = weak.lock()) d->show();
  });
  // Consent that cannot be asked for must not keep the game from starting for ever.
  dialog->setFailureCallback([] {
    engine::Log::error("SA: the privacy-policy dialog cannot be shown; starting without consent, "
                       "and the next start asks again");
    LoadScript::AddLoadOperation(false, "Privacy Policy");
  });
  dialog->show();
}

engine::World* SA::Hide::HubWorld() { return hubOwner(); }

void SA::Hide::TakeHubs(engine::World& world) {
  hubOwner() = &world;
  // The marker lets a world take the hubs repeatedly, as each new SA component does, while the
  // destruction hook is added only once.
  if (world.findState<HubsCleared>()) return;
  world.state<HubsCleared>();
  world.whenDestroyed([w = &world] {
    // If world B took the hubs after world A, destroying A must leave B's state untouched, so only
    // the current owner clears them.
    if (hubOwner() == w) ClearHubs();
  });
}

// Forgetting the owner makes HubWorld null until TakeHubs runs again, and emptying the events
// drops their listeners, which have to subscribe anew. Emptying the path slot lets the next
// savePath call pick up a changed data folder.
void SA::Hide::ClearHubs() {
  hubOwner() = nullptr;
  SA::instance = nullptr;
  SA::Init = nullptr;
  SA::Settings = nullptr;
  SA::SaveData = nullptr;
  SA::TextSettingsData = nullptr;
  SA::onStart.clear();
  SA::onEnd.clear();
  SA::isGame_ = false;
  debugIndex = 0;
  savePathSlot().reset();
  saveBlockedReason().clear();
  lastSaveFailure().clear();
  playerToldOfFailedSave() = false;
  LoadScript::ClearHubs();
  EventScript::ClearHubs();
  AdScript::ClearHubs();
}

}  // namespace StandardAssets
