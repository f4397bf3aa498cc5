// The screens laid out headless at the phone sizes the game is made for: in the menu, in play
// on the tutorial level (hint and praise word showing), on the win screen and in the reveal,
// what a player reads or taps stays on the screen and never overlaps anything else.
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/render/renderer.h"
#include "engine/render/mesh.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "tests/gameplay/game_play_fixture.h"
#include "gameplay/tutorial.h"
#include "ui/feedback.h"
#include "ui/game_widgets.h"

namespace playtest {
namespace {

struct Box {
  std::string name;
  Vec2 lo, hi;  // screen pixels
};

struct ScreenSize {
  int width, height;
};

class HudLayout : public GamePlay, public ::testing::WithParamInterface<ScreenSize> {
 protected:
  // Texts count by their lines, images by their rectangles (pills, buttons, cards), and an
  // element with no graphic of its own by what its children draw (the logo, a figure).
  bool boxOf(SceneObject& o, Box& out) {
    auto* rt = o.getComponent<engine::RectTransform>();
    if (!rt || !o.activeInHierarchy()) return false;
    auto* text = o.getComponent<engine::Text>();
    bool image = o.getComponent<engine::Image>() != nullptr;
    if (!text && !image) {
      bool any = false;
      for (engine::Transform* t : o.transform().children()) {
        Box c;
        if (!boxOf(t->object(), c)) continue;
        out = any ? Box{o.name(), glm::min(out.lo, c.lo), glm::max(out.hi, c.hi)} : Box{o.name(), c.lo, c.hi};
        any = true;
      }
      return any;
    }
    engine::UiRect r = text && !image ? text->linesRect() : rt->rect();
    const engine::Affine2& m = rt->localToScreen();
    Vec2 a = m.apply(r.min), b = m.apply(r.max());
    out = {o.name(), glm::min(a, b), glm::max(a, b)};
    return true;
  }

  // Every listed element that is shown, checked against the screen and against each other.
  void expectClear(const char* state, std::initializer_list<const char*> names) {
    const Vec2 screen = input->screenSize();
    std::vector<Box> boxes;
    for (const char* name : names) {
      SceneObject* o = world->find(name, true);
      ASSERT_TRUE(o) << name;
      if (Box b; boxOf(*o, b)) boxes.push_back(b);
    }
    ASSERT_GE(boxes.size(), 3u) << state;
    for (const Box& b : boxes) {
      EXPECT_TRUE(b.lo.x >= -0.5f && b.lo.y >= -0.5f && b.hi.x <= screen.x + 0.5f && b.hi.y <= screen.y + 0.5f)
          << state << ": " << b.name << " leaves the screen " << describe(b);
      for (const Box& c : boxes) {
        if (&c <= &b) continue;
        bool apart = b.hi.x <= c.lo.x || c.hi.x <= b.lo.x || b.hi.y <= c.lo.y || c.hi.y <= b.lo.y;
        EXPECT_TRUE(apart) << state << ": " << b.name << " " << describe(b) << " overlaps " << c.name << " "
                           << describe(c);
      }
    }
  }
  // The launcher's screen box: every mesh it draws, corner by corner.
  Box launcherBox() {
    auto* cam = engine::Camera::main(*world);
    Box box{"launcher", Vec2(1e9f), Vec2(-1e9f)};
    SceneObject* gun = gameplay::GameManager::instance ? gameplay::GameManager::instance->gun.get() : nullptr;
    if (!cam || !gun) return box;
    for (auto* r : gun->getComponentsInChildren<engine::MeshRenderer>()) {
      if (!r->mesh) continue;
      const Vec3 lo = r->mesh->boundsMin, hi = r->mesh->boundsMax;
      for (int i = 0; i < 8; ++i) {
        Vec3 corner(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
        Vec3 p = cam->worldToScreenPoint(r->transform().transformPoint(corner));
        box.lo = glm::min(box.lo, Vec2(p.x, p.y));
        box.hi = glm::max(box.hi, Vec2(p.x, p.y));
      }
    }
    return box;
  }

  // In the opening view: the launcher is clear of every pill of the play screen, and the
  // tallest stickman standing anywhere along the far edge of the field is below the top pills.
  void expectTheFieldInTheClear(std::initializer_list<const char*> names) {
    Box gun = launcherBox();
    ASSERT_LT(gun.lo.x, gun.hi.x) << "no launcher drawn";
    std::vector<Box> pills;
    for (const char* name : names) {
      SceneObject* o = world->find(name, true);
      ASSERT_TRUE(o) << name;
      // A group of pills counts pill by pill.
      bool group = !o->getComponent<engine::Image>() && !o->getComponent<engine::Text>();
      for (SceneObject* p : group ? children(*o) : std::vector<SceneObject*>{o})
        if (Box b; boxOf(*p, b)) pills.push_back(b);
    }
    for (const Box& b : pills) {
      bool apart = b.hi.x <= gun.lo.x || gun.hi.x <= b.lo.x || b.hi.y <= gun.lo.y || gun.hi.y <= b.lo.y;
      EXPECT_TRUE(apart) << b.name << " " << describe(b) << " covers the launcher " << describe(gun);
    }
    float topPills = 1e9f;
    for (const char* name : {"LevelPill", "CoinPill", "RestartButton"}) {
      Box b;
      ASSERT_TRUE(boxOf(*world->find(name, true), b)) << name;
      topPills = std::min(topPills, b.lo.y);
    }
    auto* cam = engine::Camera::main(*world);
    ASSERT_NE(cam, nullptr);
    for (float x : {-5.4f, 0.f, 5.4f}) {
      Vec3 head = cam->worldToScreenPoint(Vec3(x, tallestStickman(), 19.4f));
      EXPECT_LT(head.y, topPills) << "a tall stickman at (" << x << ", 19.4) has its head under the top pills";
    }
  }
  static std::vector<SceneObject*> children(SceneObject& o) {
    std::vector<SceneObject*> out;
    for (engine::Transform* t : o.transform().children()) out.push_back(&t->object());
    return out;
  }
  // Standing height of the last stage's body: its collider's height at its model's scale.
  static float tallestStickman() {
    std::ifstream in(std::string(KM_SOURCE_DIR) + "/assets/Stickmen/big.json");
    nlohmann::json body = nlohmann::json::parse(in);
    float scale = 1, height = 0;
    std::vector<const nlohmann::json*> stack = {&body["objects"][0]};
    while (!stack.empty()) {
      const nlohmann::json& o = *stack.back();
      stack.pop_back();
      if (!o.is_object()) continue;
      if (o.value("name", "") == "Model" && o.contains("scale")) scale = o["scale"][1].get<float>();
      if (o.value("name", "") == "Body")
        for (const nlohmann::json& c : o["components"])
          if (c.value("type", "") == "CapsuleCollider") height = c.value("height", 0.f);
      if (o.contains("children"))
        for (const nlohmann::json& child : o["children"]) stack.push_back(&child);
    }
    return height * scale;
  }

  static std::string describe(const Box& b) {
    std::ostringstream s;
    s << "(" << b.lo.x << ", " << b.lo.y << ")-(" << b.hi.x << ", " << b.hi.y << ")";
    return s.str();
  }
};

TEST_P(HudLayout, NothingAPlayerReadsOrTapsOverlapsOrLeavesTheScreen) {
  startUp(GetParam().width, GetParam().height);
  ASSERT_FALSE(HasFatalFailure());
  runUntil([] { return false; }, 30);  // the opening popups and fades have settled
  expectClear("menu", {"LevelPill", "CoinPill", "SettingsButton", "Logo", "Tagline", "PlayButton", "PlayHint"});

  tap(screenCentre(*button("PlayButton")));
  StandardAssets::FeedbackScript::StartText("AWESOME!", StandardAssets::FeedbackScript::ColorType::White, 5, 8);
  // A refused shot's message shows too (it lasts beyond each check below).
  StandardAssets::ShotFeedback::report(*world, StandardAssets::ShotRefusal::notTheArrowed);
  runUntil([] { return false; }, 30);  // the praise word has popped to its size
  const auto play = {"LevelPill", "CoinPill", "RestartButton", "AimMarker", "AimHint", "Praise", "ShotMessage",
                     "Hint0", "Hint1", "Hint2", "Hint3", "Hint4", "Hint5"};
  expectClear("play", play);
  // Every tutorial hint in turn, with the praise word that a landing brings.
  for (int step = 0; step < 5; ++step) {
    gameplay::Tutorial::scr->NextTutorial();
    StandardAssets::FeedbackScript::StartText("FANTASTIC!", StandardAssets::FeedbackScript::ColorType::White, 5, 8);
    StandardAssets::ShotFeedback::report(*world, StandardAssets::ShotRefusal::outOfRope);
    runUntil([] { return false; }, 30);
    expectClear(("tutorial step " + std::to_string(step + 2)).c_str(), play);
  }
  expectTheFieldInTheClear(play);

  SA::EndGame(true);
  runUntil([] { return false; }, 240);  // every part of the win screen has popped in
  expectClear("win", {"CoinPill", "WinTitle", "Stars", "RewardCard", "NextButton"});

  auto* gm = gameplay::GameManager::instance.get();
  ASSERT_FALSE(gm->blobSpriteList.empty());
  gm->blobSpriteList.back()->setActive(true);
  gm->blobCanvas->setActive(true);
  runUntil([] { return false; }, 60);
  expectClear("reveal", {"BlobTitle", gm->blobSpriteList.back()->name().c_str(), "BlobHint"});
}

INSTANTIATE_TEST_SUITE_P(PhoneScreens, HudLayout,
                         ::testing::Values(ScreenSize{360, 800}, ScreenSize{450, 800}, ScreenSize{1080, 1920},
                                           ScreenSize{1440, 2560}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace playtest
