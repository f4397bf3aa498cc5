// Panels: the visible set after each operation, the first of duplicate markers, the warning
// for a missing panel, and the restart with and without advertisements.
#include <set>

#include "events/ad_script.h"
#include "framework/load_script.h"
#include "tests/ui/ui_fixture.h"
#include "ui/panels.h"

namespace uitest {
namespace {

// Panels are built from type markers, and their order is kept in `all`. That order matters for
// duplicates: two panels of one type share a name, so only an index into `all` can tell them
// apart.
class Panels : public UiTest {
 protected:
  bool developerRun() const override { return true; }
  // A canvas holding one panel per type listed (all active, as an editor might leave them) and
  // a manager on the canvas itself.
  void build(std::initializer_list<PanelType> types) {
    SceneObject& c = canvas();
    for (PanelType t : types) {
      SceneObject& p = world->createObject(panelTypeName(t), &c);
      p.addComponent<PanelTypeHolder>().panelType = t;
      all.push_back(&p);
    }
    // The manager is added after its panels, so the children exist whenever it collects them. The
    // frame then lets start-up finish before a test looks.
    mgr = &c.addComponent<PanelManager>();
    frame();
  }
  // Being a set, the result ignores order and folds panels of the same type into one entry.
  std::set<std::string> visible() const {
    std::set<std::string> out;
    for (SceneObject* p : all)
      if (p->activeSelf()) out.insert(p->name());
    return out;
  }
  std::vector<SceneObject*> all;
  PanelManager* mgr = nullptr;
};

const std::initializer_list<PanelType> kAll = {PanelType::menu,  PanelType::game,  PanelType::win,
                                               PanelType::lose,  PanelType::level, PanelType::coins,
                                               PanelType::settings, PanelType::dev};

using Set = std::set<std::string>;

TEST_F(Panels, EachOperationLeavesItsVisibleSet) {
  build(kAll);
  EXPECT_EQ(mgr->panels().size(), 8u);
  EXPECT_EQ(PanelManager::manager.get(), mgr);
  EXPECT_EQ(visible(), (Set{"menu", "level", "coins"}));  // after start-up, whatever the editor left

  mgr->GamePanel();
  EXPECT_EQ(visible(), (Set{"game", "level", "coins"}));
  mgr->WinPanel();
  EXPECT_EQ(visible(), (Set{"win", "coins"}));
  // Returning through menu and game makes the lose panel start from a running game, with the level
  // panel shown again, so its disappearance is a real change.
  mgr->MenuPanel();
  mgr->GamePanel();
  mgr->LosePanel();
  EXPECT_EQ(visible(), (Set{"lose", "coins"}));
  mgr->SettingsPanel();
  EXPECT_EQ(visible(), (Set{"settings"}));
  mgr->GamePanel();  // does not hide everything first: settings stays
  EXPECT_EQ(visible(), (Set{"settings", "game"}));
  mgr->DevPanel();
  EXPECT_EQ(visible(), (Set{"dev"}));
}

TEST_F(Panels, PlayButtonStartsTheGameThroughTheHubOnce) {
  build(kAll);
  int starts = 0;
  SA::onStart += [&] { ++starts; };
  mgr->StartGame();
  mgr->StartGame();
  EXPECT_TRUE(SA::IsGame());
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(visible(), (Set{"game", "level", "coins"}));
  // The end is raised on the hub, not on the manager, so the win panel appears only if the manager
  // follows the hub.
  SA::EndGame(true);
  EXPECT_EQ(visible(), (Set{"win", "coins"}));
}

TEST_F(Panels, OnlyTheFirstOfDuplicateMarkersReactsButAllAreHidden) {
  build({PanelType::menu, PanelType::win, PanelType::win, PanelType::game});
  // Start-up has already hidden some panels. Showing them all again gives DisableAll both win
  // panels to hide.
  for (SceneObject* p : all) p->setActive(true);
  mgr->DisableAll();
  EXPECT_EQ(visible(), Set{});
  mgr->WinPanel();
  // Indices 1 and 2 are the two win panels in build order; visible() would say "win" for either.
  EXPECT_TRUE(all[1]->activeSelf());
  EXPECT_FALSE(all[2]->activeSelf());
}

TEST_F(Panels, MissingPanelIsWarnedByNameAndTheOtherStepsStillRun) {
  build({PanelType::menu, PanelType::level});
  EXPECT_EQ(capture->count(engine::LogLevel::warning, "SA: Panel not found: coins"), 1);
  EXPECT_EQ(visible(), (Set{"menu", "level"}));
  // No dev panel exists, yet menu and level must still be hidden.
  mgr->DevPanel();
  EXPECT_EQ(capture->count(engine::LogLevel::warning, "SA: Panel not found: dev"), 1);
  EXPECT_EQ(visible(), Set{});
}

TEST_F(Panels, PanelsOutsideTheManagersHierarchyAreNeverFound) {
  // This object has no parent. A search of the whole world would find its coins marker and the
  // warning below would not appear.
  SceneObject& elsewhere = world->createObject("Elsewhere");
  elsewhere.addComponent<PanelTypeHolder>().panelType = PanelType::coins;
  build({PanelType::menu, PanelType::level});
  EXPECT_TRUE(elsewhere.activeSelf());
  EXPECT_EQ(capture->count(engine::LogLevel::warning, "SA: Panel not found: coins"), 1);
}

TEST_F(Panels, RestartWithoutAdsClearsTheGameAndReloadsBehindTheFade) {
  buildFadeOverlay(*world);
  build(kAll);
  int gameLoads = 0;
  // The comparison adds 1 for the game scene and 0 for others.
  world->sceneLoaded += [&](int index) { gameLoads += index == kGameScene; };
  SA::StartGame();
  mgr->ReloadScene(std::string("restart"));
  EXPECT_FALSE(SA::IsGame());  // before the fade has even begun
  frames(60);
  EXPECT_EQ(gameLoads, 1);
}

TEST_F(Panels, RestartWithAdsWaitsForTheInterstitialWithOneCallback) {
  buildFadeOverlay(*world);
  build(kAll);
  int gameLoads = 0;
  world->sceneLoaded += [&](int index) { gameLoads += index == kGameScene; };
  SA::StartGame();
  AdScript::adsActive = true;
  // A leftover callback that fails the test if it ever runs, so calling afterInter below proves it
  // was replaced.
  AdScript::afterInter = [](bool) { FAIL() << "the earlier callback must be replaced"; };
  mgr->ReloadScene(std::string(""));
  mgr->ReloadScene(std::string(""));
  // The same 60 frames complete a reload without ads, so zero loads here means waiting rather than
  // slowness.
  frames(60);
  EXPECT_TRUE(SA::IsGame());
  EXPECT_EQ(gameLoads, 0);
  EXPECT_EQ(visible(), (Set{"game", "level", "coins"}));
  ASSERT_TRUE(AdScript::afterInter);
  // The test closes the ad itself. Two ReloadScene calls came before, yet one load must follow,
  // and a false argument still restarts.
  AdScript::afterInter(false);  // the interstitial has closed
  EXPECT_FALSE(SA::IsGame());
  frames(60);
  EXPECT_EQ(gameLoads, 1);
}

}  // namespace
}  // namespace uitest
