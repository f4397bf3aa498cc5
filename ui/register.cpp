// UI framework registration and the game scene's screens. See register.h.
#include "ui/register.h"

#include "engine/core/registry.h"
#include "engine/core/scene_file.h"
#include "engine/input/input.h"
#include "engine/ui/rect_transform.h"
#include "framework/framework.h"
#include "ui/feedback.h"
#include "ui/game_widgets.h"
#include "ui/panels.h"
#include "ui/popups.h"
#include "ui/preference_toggle.h"
#include "ui/screen_helpers.h"
#include "ui/text_styles.h"
#include "ui/ui_event.h"

namespace StandardAssets {
namespace {

// Connects scene files to code by name: registerUi adds the component types to the world's
// registry and then the named operations, each a small lambda that receives its target and the
// text argument of the binding. Most of the lambdas ignore the argument; the few that use it read
// it by their own rules. buildGameUi and aimMarkerScreenPosition stand apart from this and work on
// a world that is already set up.
bool parseBool(const std::string& s) { return s == "true" || s == "1" || s.empty(); }

void registerOperations(engine::World& world) {
  using Obj = engine::SceneObject;
  // The plain form passes the bound object, which is checked for null here; the typed form below
  // passes a component by reference. An empty argument activates, as do "true" and "1"; other
  // text, even "True", deactivates.
  registerUiOperation(world, "SceneObject.SetActive", [](Obj* o, const std::string& arg) {
    if (o) o->setActive(parseBool(arg));
  });
  registerUiOperation<PanelManager>(world, "MenuPanel", [](PanelManager& m, const std::string&) { m.MenuPanel(); });
  registerUiOperation<PanelManager>(world, "GamePanel", [](PanelManager& m, const std::string&) { m.GamePanel(); });
  registerUiOperation<PanelManager>(world, "SettingsPanel", [](PanelManager& m, const std::string&) { m.SettingsPanel(); });
  registerUiOperation<PanelManager>(world, "DevPanel", [](PanelManager& m, const std::string&) { m.DevPanel(); });
  registerUiOperation<PanelManager>(world, "StartGame", [](PanelManager& m, const std::string&) { m.StartGame(); });
  registerUiOperation<PanelManager>(world, "NextScene", [](PanelManager& m, const std::string&) { m.NextScene(); });
  // The one panel operation that hands its argument on, unparsed.
  registerUiOperation<PanelManager>(world, "ReloadScene", [](PanelManager& m, const std::string& s) { m.ReloadScene(s); });
  registerUiOperation<DevPanel>(world, "Call", [](DevPanel& d, const std::string&) { d.Call(); });
  registerUiOperation<DevPanel>(world, "ResetData", [](DevPanel& d, const std::string&) { d.ResetData(); });
  registerUiOperation<PreferenceToggle>(world, "Toggle", [](PreferenceToggle& t, const std::string&) { t.Toggle(); });
  // Ignores its target: it resumes whichever list paused last, so a button needs no link to that
  // list.
  registerUiOperation(world, "AnimationPopupList.RemoveLastBreakPoint",
                      [](Obj*, const std::string&) { AnimationPopupList::RemoveLastBreakPoint(); });
  registerUiOperation<AnimationPopupList>(world, "AddBreakPoint", [](AnimationPopupList& l, const std::string&) { l.AddBreakPoint(); });
  // Runs the group at the list's current index without moving the index or touching the stack;
  // stepping past a break point is done by RemoveLastBreakPoint.
  registerUiOperation<AnimationPopupList>(world, "RemoveBreakPoint",
                                          [](AnimationPopupList& l, const std::string&) { l.RemoveBreakPoint(); });
  // Only the exact text "true" plays backwards; "1" or an empty argument plays forwards, unlike
  // with parseBool.
  registerUiOperation<AnimationPopup>(world, "StartPopup",
                                      [](AnimationPopup& p, const std::string& a) { p.StartPopup(a == "true"); });
  registerUiOperation<ConnectionChecker>(world, "CheckConnection", [](ConnectionChecker& c, const std::string&) { c.CheckConnection(); });
  registerUiOperation<ConnectionChecker>(world, "Connection", [](ConnectionChecker& c, const std::string&) { c.Connection(); });
  registerUiOperation<ConnectionChecker>(world, "NoConnection", [](ConnectionChecker& c, const std::string&) { c.NoConnection(); });
  registerUiOperation<UIGradientScript>(world, "Create", [](UIGradientScript& g, const std::string&) { g.Create(); });
  registerUiOperation<UIGradientScript>(world, "Refresh", [](UIGradientScript& g, const std::string&) { g.Refresh(); });
  registerGameWidgetOperations(world);
}

}  // namespace

void buildGameUi(engine::World& world) { engine::buildSceneFromAsset(world, kGameUiScene); }

engine::Vec2 aimMarkerScreenPosition(const engine::World& world) {
  // The rectangle's centre is in local units, so it goes through the marker's own transform to
  // become a screen position. A marker without a RectTransform falls through to the screen's
  // middle.
  if (auto* marker = world.findComponent<AimMarker>())
    if (auto* rt = marker->object().getComponent<engine::RectTransform>()) return rt->localToScreen().apply(rt->rect().center());
  auto* input = world.system<engine::Input>();
  // Without an input system a 450 x 800 screen is assumed, which gives (225, 400).
  return (input ? input->screenSize() : engine::Vec2(450, 800)) * 0.5f;
}

void registerUi(engine::World& world) {
  auto& r = world.registry();
  r.add<PanelTypeHolder>();
  r.add<PanelManager>();
  r.add<TextScript>();
  r.add<GetCurrentLevel>();
  r.add<AnimationPopupList>();
  r.add<AnimationPopup>();
  r.add<FeedbackScript>();
  r.add<CanvasModifier>();
  r.add<FOVScaler>();
  r.add<PanelSafeArea>();
  r.add<ImageFadeIn>();
  r.add<ButtonClick>();
  r.add<ConnectionChecker>();
  r.add<DevPanel>();
  r.add<PreferenceToggle>();
  r.add<UIGradientScript>();
  registerGameWidgets(world);
  registerOperations(world);
}

}  // namespace StandardAssets
