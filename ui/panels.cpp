// Panel switching. See panels.h.
#include "ui/panels.h"

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/audio/audio.h"
#include "events/ad_script.h"
#include "framework/developer_run.h"
#include "framework/sa.h"

namespace StandardAssets {

// Switches the scene's screens by activating and deactivating the marked panel objects. The panels
// have to be collected before any switch, which happens ahead of the first frame; after that each
// screen method is a short list of Activate calls on the collected list. Restarting goes through
// the ad script when ads are active, so the scene reload may come later than the button press.
engine::Ref<PanelManager> PanelManager::manager;

void PanelManager::whenCreated() {
  manager = this;
  PanelManagerBase::Register(this);
}

void PanelManager::InitGameScenePanels() {
  // The registered manager does the work even when another instance makes the call, so both end up
  // using one panel list.
  PanelManager* m = manager.get() ? manager.get() : this;
  m->GetAllPanels();
  m->DisableAll();
  m->MenuPanel();
}

void PanelManager::GetAllPanels() {
  std::vector<engine::Ref<PanelTypeHolder>> found;
  // The search starts at the root of the hierarchy, so panels need not be children of the manager.
  engine::SceneObject& top = transform().root().object();
  for (PanelTypeHolder* h : top.getComponentsInChildren<PanelTypeHolder>(true)) found.emplace_back(h);
  allPanels = std::move(found);
}

// Only the first live panel of the type is switched; a second one with the same type is left as it
// is. A type without a panel logs a warning and changes nothing.
void PanelManager::Activate(PanelType panelType, bool activate) {
  for (const auto& ref : allPanels) {
    PanelTypeHolder* h = ref.get();
    if (!h || h->panelType != panelType) continue;
    h->object().setActive(activate);
    return;
  }
  engine::Log::warning(std::string("SA: Panel not found: ") + panelTypeName(panelType), &object());
}

void PanelManager::DisableAll() {
  for (const auto& ref : allPanels)
    if (PanelTypeHolder* h = ref.get()) h->object().setActive(false);
}

void PanelManager::MenuPanel() {
  DisableAll();
  Activate(PanelType::menu, true);
  Activate(PanelType::level, true);
  Activate(PanelType::coins, true);
}

// Hides only the menu, so the level and coins panels shown by MenuPanel stay up during play.
void PanelManager::GamePanel() {
  Activate(PanelType::menu, false);
  Activate(PanelType::game, true);
}

void PanelManager::WinPanel() {
  engine::audio::play(world(), "win");
  Activate(PanelType::game, false);
  Activate(PanelType::level, false);
  Activate(PanelType::win, true);
}

void PanelManager::LosePanel() {
  Activate(PanelType::game, false);
  Activate(PanelType::level, false);
  Activate(PanelType::lose, true);
}

void PanelManager::SettingsPanel() {
  DisableAll();
  Activate(PanelType::settings, true);
}

void PanelManager::DevPanel() {
  // Refused before DisableAll, so the screen that is showing stays in place.
  if (!isDeveloperRun(world())) {
    engine::Log::warning("SA: the developer panel opens only in developer runs (--developer)");
    return;
  }
  DisableAll();
  Activate(PanelType::dev, true);
}

void PanelManager::StartGame() { SA::StartGame(true); }

void PanelManager::NextScene() { SA::ReloadScene(1); }

void PanelManager::ReloadScene(const std::string& /*s*/) {
  if (!AdScript::adsActive) {
    SA::IsGame(false);
    SA::ReloadScene(1);
    return;
  }
  // The reload waits for the end of the interstitial; a second restart replaces the first.
  engine::Ref<PanelManager> self(this);
  AdScript::afterInter = [self](bool inter) {
    if (PanelManager* m = self.get()) {
      // The bool argument selects the private overload, which reloads at once; the string overload
      // would queue another wait.
      m->ReloadScene(inter);
    } else {
      SA::IsGame(false);
      SA::ReloadScene(1);
    }
  };
}

void PanelManager::ReloadScene(bool /*inter*/) {
  SA::IsGame(false);
  SA::ReloadScene(1);
}

}  // namespace StandardAssets
