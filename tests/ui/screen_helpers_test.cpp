// Screen and widget helpers: canvas and field-of-view fits, safe-area anchors, the fade-in, the
// button's modes, the connection timer, the developer panel and the gradient tool.
#include <cmath>
#include <filesystem>

#include "engine/render/camera.h"
#include "engine/ui/widgets.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen_helpers.h"

namespace uitest {
namespace {

// A screen size in pixels and the match value expected for it: 0 fits the width, 1 fits the
// height.
struct FitCase {
  Vec2 screen;
  float match;
};
class CanvasFit : public UiTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(CanvasFit, MatchesWidthOnPortraitAndHeightOnWideScreens) {
  setScreen(GetParam().screen);
  SceneObject& cam = world->createObject("Camera");
  cam.addComponent<engine::Camera>();
  SceneObject& c = world->createObject("Canvas");
  c.addComponent<engine::RectTransform>();
  auto& canvasComp = c.addComponent<engine::Canvas>();
  auto& scaler = c.addComponent<engine::CanvasScaler>();
  // Starts at a value that no case expects, so a modifier that leaves it alone fails every case.
  scaler.matchWidthOrHeight = 0.5f;
  // Added last, because the checks follow with no frame between: the camera, canvas and scaler it
  // works on must already be there.
  c.addComponent<CanvasModifier>();
  EXPECT_EQ(scaler.uiScaleMode, engine::ScaleMode::scaleWithScreenSize);
  EXPECT_EQ(scaler.referenceResolution, Vec2(720, 1280));
  EXPECT_EQ(scaler.matchWidthOrHeight, GetParam().match);
  EXPECT_EQ(canvasComp.worldCamera.get(), &cam);
}

// Width over height decides: 768 / 1024 = 0.75 and 600 / 1000 = 0.6 give 1, while 1080 / 2400 =
// 0.45 and 1080 / 1920 = 0.5625 give 0. The reference 720 x 1280 is itself 0.5625, so the exact
// reference shape counts as narrow.
INSTANTIATE_TEST_SUITE_P(UiScreens, CanvasFit,
                         ::testing::Values(FitCase{{768, 1024}, 1}, FitCase{{1080, 2400}, 0},
                                           FitCase{{1080, 1920}, 0}, FitCase{{600, 1000}, 1}));

// A screen size and the vertical field of view, in degrees, expected on it.
struct FovCase {
  Vec2 screen;
  float fov;
};
class FovFit : public UiTest, public ::testing::WithParamInterface<FovCase> {};

// The angle to keep is that of 60 degrees vertical on a 9:16 screen: tan(30) x 9 / 16 = 0.3248, a
// horizontal half angle of 17.99 degrees. Narrower screens widen the vertical angle to hold it;
// the wider 900 x 1200 stays at 60.
TEST_P(FovFit, KeepsTheHorizontalAngleOnNarrowScreens) {
  setScreen(GetParam().screen);
  SceneObject& o = world->createObject("Camera");
  auto& cam = o.addComponent<engine::Camera>();
  o.addComponent<FOVScaler>();
  frame();
  EXPECT_NEAR(cam.fieldOfView, GetParam().fov, 0.01f);
}

// 9:19.5: 2 atan(tan(17.9917) x 19.5 / 9) = 70.264 degrees.
INSTANTIATE_TEST_SUITE_P(UiScreens, FovFit,
                         ::testing::Values(FovCase{{900, 1600}, 60}, FovCase{{900, 1950}, 70.264f},
                                           FovCase{{900, 1200}, 60}));

TEST_F(UiTest, SafeAreaAnchorsThePanelAndRenamesIt) {
  setScreen({1080, 2400});
  // Position and size: the area starts 90 above the bottom and ends at 90 + 2220 = 2310. Over a
  // height of 2400 that makes the anchors 0.0375 and 0.9625.
  input->setSafeArea({0, 90, 1080, 2220});
  SceneObject& c = canvas();
  SceneObject& p = box(c, "Panel", 10, 10, 50, 50);
  auto& rt = *p.getComponent<engine::RectTransform>();
  auto& safe = p.addComponent<PanelSafeArea>();
  EXPECT_EQ(p.name(), "pan_safeArea");
  // Zero offsets make the rectangle coincide with its anchors, so nothing of the box's original
  // position and size is left. No frame has run since the component was added.
  EXPECT_EQ(rt.offsetMin(), Vec2(0));
  EXPECT_EQ(rt.offsetMax(), Vec2(0));
  EXPECT_NEAR(rt.anchorMin.y, 0.0375f, 1e-6f);
  EXPECT_NEAR(rt.anchorMax.y, 0.9625f, 1e-6f);
  EXPECT_EQ(rt.anchorMin.x, 0);
  EXPECT_EQ(rt.anchorMax.x, 1);
  frames(2);
  EXPECT_FALSE(safe.enabled());  // applied in its first frame, then off
  input->setSafeArea({0, 0, 1080, 2400});
  frames(2);
  EXPECT_NEAR(rt.anchorMin.y, 0.0375f, 1e-6f);  // later changes are not followed
}

TEST_F(UiTest, ImageFadeInRestartsFromTransparentBlackInRealTime) {
  SA::Settings->otherSettings.imageFadeInTime = 0.25f;
  SceneObject& c = canvas();
  SceneObject& o = box(c, "Flash", 0, 0, 10, 10);
  // The object stays inactive while it is set up, so the image has its final colour before the
  // fade first starts.
  o.setActive(false);
  auto& img = o.addComponent<engine::Image>();
  img.color = engine::Color(1, 0.5f, 0, 1);
  o.addComponent<ImageFadeIn>();
  // With game time stopped, only real time can move the fade.
  world->time().timeScale = 0;
  o.setActive(true);
  EXPECT_EQ(img.color, engine::Color(0, 0, 0, 0));
  frame(0.1f);
  frame(0.05f);
  EXPECT_NEAR(img.color.a, 0.6f, 1e-5f);  // 0.15 of 0.25 s
  // Switched off at 60 %, the image must drop back to transparent black at once, not keep its
  // partial colour.
  o.setActive(false);
  EXPECT_EQ(img.color, engine::Color(0, 0, 0, 0));
  o.setActive(true);
  // The fade must still aim at the first colour. Had it taken the black it was reset to as its
  // target, red and green would stay at 0.
  frame(0.1f);
  EXPECT_NEAR(img.color.r, 0.4f, 1e-5f);  // 40 % of the way, from the start again
  EXPECT_NEAR(img.color.g, 0.2f, 1e-5f);
  // Together with the frame before, 0.4 s have passed, more than the 0.25 s of the fade, so the
  // colour must stop exactly at its target.
  frames(3, 0.1f);
  EXPECT_EQ(img.color, engine::Color(1, 0.5f, 0, 1));
}

// Builds one button whose box starts at (100, 100) and measures 200 by 100, so the tests press its
// centre, (200, 150). `clicks` counts calls of the listener, not presses.
class Buttons : public UiTest {
 protected:
  ButtonClick& button(bool single, bool onHold) {
    SceneObject& c = canvas();
    SceneObject& o = box(c, "Button", 100, 100, 200, 100);
    o.addComponent<engine::Image>();
    auto& b = o.addComponent<ButtonClick>();
    b.singleClick = single;
    b.callOnHold = onHold;
    b.onClick.listeners += [this] { ++clicks; };
    // The mode flags and the listener are set before this first frame, so the button never runs a
    // frame with other settings.
    frame();
    return b;
  }
  int clicks = 0;
};

TEST_F(Buttons, SingleClickCallsOnceButStillPressesEveryTime) {
  ButtonClick& b = button(true, false);
  tap({200, 150});
  tap({200, 150});
  EXPECT_EQ(clicks, 1);
  // The second tap gives no haptic either: the feedback goes with the call, not with the press.
  EXPECT_EQ(engine::haptics::played().size(), 1u);
  // The single call is already used up, but the press must still shrink the button to 0.875 and
  // the release bring it back. The held frames give both animations time to settle.
  engine::PointerScript(*input).press({200, 150}).hold(20).play(*world);
  EXPECT_NEAR(b.transform().localScale().x, 0.875f, 1e-5f);
  engine::PointerScript(*input).release().hold(30).play(*world);
  EXPECT_EQ(b.transform().localScale(), Vec3(1));
  EXPECT_EQ(clicks, 1);
}

TEST_F(Buttons, CallOnHoldCallsOnThePressAndNotOnTheClick) {
  button(false, true);
  // Only the press is played here, so the count of 1 cannot come from a completed click.
  engine::PointerScript(*input).press({200, 150}).play(*world);
  EXPECT_EQ(clicks, 1);
  engine::PointerScript(*input).release().play(*world);
  EXPECT_EQ(clicks, 1);
  // Stops the test before back() would read an empty list.
  ASSERT_FALSE(engine::haptics::played().empty());
  EXPECT_EQ(engine::haptics::played().back(), engine::haptics::Pattern::lightImpact);
}

TEST_F(Buttons, BoundCallsRunInOrderAndUnknownOnesAreLogged) {
  ButtonClick& b = button(false, false);
  SceneObject& target = world->createObject("Target");
  // One known call followed by an unknown one. The unknown name costs one error line, while the
  // known call and the plain listener both still take effect.
  b.onClick.calls = {{&target, "SceneObject.SetActive", "false"}, {&target, "Nothing.Here", ""}};
  EXPECT_EQ(unknownUiCalls(*world, b.onClick), std::vector<std::string>{"Nothing.Here"});
  tap({200, 150});
  EXPECT_FALSE(target.activeSelf());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(capture->count(engine::LogLevel::error, "Nothing.Here"), 1);
}

TEST_F(UiTest, ConnectionCheckerCountsGameTimeOfflineAndResetsOnline) {
  bool online = false;
  engine::services::setNetworkProbe([&] { return online; });
  SceneObject& o = world->createObject("Net");
  auto& cc = o.addComponent<ConnectionChecker>();
  int offline = 0, connected = 0;
  cc.onNoConnection.listeners += [&] { ++offline; };
  cc.onConnection.listeners += [&] { ++connected; };
  EXPECT_EQ(ConnectionChecker::instance.get(), &cc);
  world->time().timeScale = 0.5f;  // frames of 0.25 s real are 0.125 s of game time
  // 239 x 0.125 = 29.875 s, one frame short of the 30 s limit.
  frames(239, 0.25f);
  EXPECT_EQ(offline, 0);
  frame(0.25f);
  EXPECT_EQ(offline, 1);  // 30 game seconds
  frames(240, 0.25f);
  EXPECT_EQ(offline, 2);  // and every 30 after
  // Builds up 12.5 s offline before the online frame. If that time were kept, the next event would
  // come after 140 more frames, well within the 239 below.
  frames(100, 0.25f);
  online = true;
  frame(0.25f);
  EXPECT_EQ(connected, 1);
  online = false;
  frames(239, 0.25f);
  EXPECT_EQ(offline, 2);  // the online frame started the count again
  frame(0.25f);
  EXPECT_EQ(offline, 3);
}

// Controls bound to Connection and NoConnection raise the matching event only in its state.
TEST_F(UiTest, ConnectionCheckerOperationsAnswerFromTheLastCheck) {
  bool online = true;
  engine::services::setNetworkProbe([&] { return online; });
  SceneObject& o = world->createObject("Net");
  auto& cc = o.addComponent<ConnectionChecker>();
  cc.setEnabled(false);  // only the bound calls raise the events here
  int offline = 0, connected = 0;
  cc.onNoConnection.listeners += [&] { ++offline; };
  cc.onConnection.listeners += [&] { ++connected; };
  UiEvent control;
  // The order matters: CheckConnection refreshes the stored state, and the two calls after it
  // answer from that state. Both run on every Invoke, but only one raises its event.
  control.calls = {{&o, "ConnectionChecker.CheckConnection", ""},
                   {&o, "ConnectionChecker.Connection", ""},
                   {&o, "ConnectionChecker.NoConnection", ""}};
  EXPECT_TRUE(unknownUiCalls(*world, control).empty());
  control.Invoke(*world);
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(offline, 0);
  // Changing the flag raises nothing by itself; the next Invoke notices it through its first call.
  online = false;
  control.Invoke(*world);
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(offline, 1);
  // The probe holds a reference to a local variable, so it is removed before the test returns.
  engine::services::setNetworkProbe(nullptr);
}

TEST(NetworkRule, OnlyALiveInterfaceOtherThanLoopbackCounts) {
  using engine::services::NetworkInterface;
  const NetworkInterface lo{true, true, true, true};
  const NetworkInterface eth{true, true, true, false};
  // Each copy differs from the working interface in one flag, so each case shows that this flag
  // alone is enough to rule an interface out.
  NetworkInterface down = eth, notRunning = eth, noAddress = eth;
  down.up = false;
  notRunning.running = false;
  noAddress.hasAddress = false;
  struct Case {
    const char* what;
    std::vector<NetworkInterface> list;
    bool reachable;
  };
  // The last case mixes loopback, a dead interface and a live one: a single good entry is enough,
  // wherever it stands in the list.
  for (const Case& c : {Case{"nothing", {}, false}, Case{"loopback alone", {lo}, false},
                        Case{"a cable pulled", {lo, notRunning}, false}, Case{"switched off", {lo, down}, false},
                        Case{"no address yet", {lo, noAddress}, false}, Case{"online", {lo, down, eth}, true}})
    EXPECT_EQ(engine::services::anyNetworkInterface(c.list), c.reachable) << c.what;
}

struct LevelText {
  const char* text;
  int level;  // the level afterwards (3 before)
};
class DevLevel : public UiTest, public ::testing::WithParamInterface<LevelText> {};

// Every case starts at level 3, so an expected 3 means that the text was refused. The coins and
// the absent save file show that an accepted level changes nothing else and stays in memory.
TEST_P(DevLevel, ChangesTheLevelOnlyForWholeNumbersFromZeroIn32Bits) {
  SA::SaveData->level = 3;
  SA::SaveData->coins = 40;
  SceneObject& o = world->createObject("Dev");
  auto& field = o.addComponent<engine::InputField>();
  auto& dev = o.addComponent<DevPanel>();
  dev.ipf = &field;
  field.text = GetParam().text;
  dev.Call();
  EXPECT_EQ(SA::SaveData->level, GetParam().level);
  EXPECT_EQ(SA::SaveData->coins, 40);
  EXPECT_FALSE(std::filesystem::exists(dataDir + "/save.data"));
}

// 2147483647 is the largest 32-bit value and is accepted; one more is refused rather than wrapped
// to a negative number. The twenty-digit text would not fit 64 bits either. -2147483648 fits 32
// bits but is below zero, while "-0" counts as zero.
INSTANTIATE_TEST_SUITE_P(UiDev, DevLevel,
                         ::testing::Values(LevelText{" 7 ", 7}, LevelText{"-2", 3}, LevelText{"+12", 12},
                                           LevelText{"abc", 3}, LevelText{"", 3}, LevelText{"4.5", 3},
                                           LevelText{"1 2", 3}, LevelText{"2147483647", 2147483647},
                                           LevelText{"-2147483648", 3}, LevelText{"0", 0}, LevelText{"-0", 0},
                                           LevelText{"2147483648", 3}, LevelText{"99999999999999999999", 3}));

TEST_F(UiTest, DevResetGivesAFreshRecordWithoutSaving) {
  SA::SaveData->level = 9;
  SA::SaveData->coins = 500;
  SA::SaveData->currentBlobEv = 5;
  auto& dev = world->createObject("Dev").addComponent<DevPanel>();
  dev.ResetData();
  // Comparing whole records also covers fields not named here, so a reset that cleared only the
  // level and coins would fail on currentBlobEv.
  EXPECT_EQ(*SA::SaveData, SaveData{});
  EXPECT_FALSE(std::filesystem::exists(dataDir + "/save.data"));
}

TEST_F(UiTest, GradientToolBakesTheGradientAndWritesItUnderItsKeyOnly) {
  SceneObject& c = canvas();
  SceneObject& o = box(c, "Gradient", 0, 0, 10, 10);
  auto& img = o.addComponent<engine::Image>();
  auto& g = o.addComponent<UIGradientScript>();
  g.gradient.colorKeys = {{0, engine::Color(1, 0, 0, 1)}, {1, engine::Color(0, 0, 1, 1)}};
  // An id that would climb out of the texture folder if used as a file name. Create must replace
  // it with a proper key before building the path, which is why `expected` below reads the id only
  // afterwards.
  g.uniqueID = "../../escape";
  g.Create();
  EXPECT_TRUE(UIGradientScript::IsKey(g.uniqueID));
  ASSERT_TRUE(g.texture());
  EXPECT_EQ(img.sprite, g.texture());
  const auto& px = g.texture()->pixels()->rgba;
  // 400 bytes are 100 pixels of four channels. Rows are stored from the top, and a row's place in
  // the gradient is its height above the bottom over 100: row 99 gets 0, pure red, and row 0 gets
  // 0.99, so blue is 0.99 x 255 = 252.45, stored as 252. The end colour itself is never reached.
  ASSERT_EQ(px.size(), 400u);
  EXPECT_EQ(px[99 * 4 + 0], 255);  // bottom row: the start of the gradient
  EXPECT_EQ(px[0 * 4 + 2], 252);   // top row: 99 / 100 of the way to blue
  std::string expected = dataDir + "/assets/StandardAssets/Internals/UI Gradient/Textures/" + g.uniqueID + ".png";
  EXPECT_EQ(g.TexturePath(), expected);
  EXPECT_TRUE(std::filesystem::exists(expected));
  std::string before = g.uniqueID;
  // Refresh must give a new key, so the id is copied first for comparison.
  g.Refresh();
  EXPECT_NE(g.uniqueID, before);

  auto& bare = world->createObject("NoImage").addComponent<UIGradientScript>();
  bare.Create();
  EXPECT_EQ(capture->count(engine::LogLevel::error, "SA: UIGradientScript: No image found"), 1);
}

}  // namespace
}  // namespace uitest
