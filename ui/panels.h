// Panels of the game scene: PanelTypeHolder marks the top object of a panel with its type;
// PanelManager collects the marked panels of its own hierarchy once, shows the menu, and from
// then on switches panels for the framework hub (SA.StartGame, SA.EndGame) and for the
// buttons of the panels (settings, developer screen, play, next level, restart).
#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/object.h"
#include "framework/panel_manager_base.h"

namespace StandardAssets {

class PanelTypeHolder : public engine::Component {
  KM_COMPONENT(PanelTypeHolder)
 public:
  PanelType panelType = PanelType::menu;
  void describe(engine::Fields& f) override { f("panelType", panelType); }
};

class PanelManager : public PanelManagerBase {
  KM_COMPONENT(PanelManager)
 public:
  // The manager created last; never cleared.
  static engine::Ref<PanelManager> manager;

  void whenCreated() override;
  void beforeFirstFrame() override { InitGameScenePanels(); }

  void InitGameScenePanels();
  void GetAllPanels();
  void Activate(PanelType panelType, bool activate) override;
  void DisableAll();
  void MenuPanel();
  void GamePanel();
  void WinPanel() override;
  void LosePanel() override;
  void SettingsPanel();
  void DevPanel();
  void StartGame();
  void NextScene();
  void ReloadScene(const std::string& s);

  // The collected markers, in depth-first order (for tools and tests).
  const std::vector<engine::Ref<PanelTypeHolder>>& panels() const { return allPanels; }

 private:
  void ReloadScene(bool inter);
  std::vector<engine::Ref<PanelTypeHolder>> allPanels;
};

}  // namespace StandardAssets
