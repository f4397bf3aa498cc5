// The whole game, headless, played through the real input path: the world as the executable
// builds it (every module, the start-up scene, the game scene with its screens), a scratch data
// folder, and a player's finger that aims by dragging, holds still and releases.
//
// The finger reads what a player sees: the fixed aim marker, the stickmen and the look target
// of the shooting view; it acts only through engine::Input's feed calls.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "game/knotmerge.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "framework/load_script.h"
#include "framework/sa.h"
#include "framework/save_data.h"
#include "gameplay/camera_control.h"
#include "gameplay/game_manager.h"
#include "gameplay/pools.h"
#include "gameplay/shoot.h"
#include "gameplay/stickmans.h"
#include "engine/packages/haptics/haptics.h"

namespace playtest {

using engine::SceneObject;
using engine::Vec2;
using engine::Vec3;
using gameplay::Stickmans;
using StandardAssets::SA;

class GamePlay : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.f / 60;

  void SetUp() override {
    SA::Hide::ClearHubs();
    StandardAssets::LoadScript::ClearHubs();
    gameplay::Settings::clearFactors();
    engine::haptics::reset();
    capture = std::make_unique<engine::LogCapture>();
    // Named by the process too: runs of the same test from other build folders share /tmp.
    dataDir = std::filesystem::path(::testing::TempDir()) /
              ("km-play-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(::getpid()));
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
  }
  void TearDown() override {
    world.reset();
    capture.reset();
    SA::Hide::ClearHubs();
    std::filesystem::remove_all(dataDir);
  }

  // Starts the program as the executable does and waits for the game scene's menu.
  void startUp(int width = 450, int height = 800) {
    km::GameOptions o;
    o.headless = true;
    o.width = width;
    o.height = height;
    o.dataDir = dataDir.string();
    o.assetsDir = std::string(KM_SOURCE_DIR) + "/assets";
    world = std::make_unique<engine::World>(engine::WorldConfig{o.assetsDir, 7});
    knotmerge::setUpGame(*world, o);
    input = world->system<engine::Input>();
    world->loadSceneNow(0);
    ASSERT_TRUE(runUntil([&] { return button("PlayButton") != nullptr && playable(); }, 900))
        << "the menu of the game scene never came up";
  }

  bool playable() const {
    auto* gm = gameplay::GameManager::instance.get();
    return gm && !gm->stickmanList.empty() && gameplay::VirtualCameras::scr && gameplay::VirtualCameras::scr->canShoot;
  }

  void frame() { world->step(kFrame); }
  template <class Pred>
  bool runUntil(Pred done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      frame();
    }
    return done();
  }

  // A button of the screens that can be tapped now (shown), or nullptr.
  SceneObject* button(const char* name) {
    SceneObject* o = world->find(name, true);
    return o && o->activeInHierarchy() ? o : nullptr;
  }
  static Vec2 screenCentre(SceneObject& o) {
    auto* rt = o.getComponent<engine::RectTransform>();
    return rt ? rt->localToScreen().apply(rt->rect().center()) : Vec2(0);
  }
  void tap(Vec2 at) {
    input->feedPointerDown(at);
    frame();
    input->feedPointerUp(at);
    frame();
  }

  // ---- aiming, as a player's finger does it

  Vec2 marker() { return gameplay::Shoot::scr->aimScreenPosition(); }

  // What the aim marker covers on the stickman layer (the ray shooting uses), or nullptr.
  Stickmans* underMarker() {
    auto* cam = engine::Camera::main(*world);
    auto* physics = engine::physicsOf(*world);
    if (!cam || !physics) return nullptr;
    physics->syncTransforms();
    engine::Ray ray = cam->screenPointToRay(marker());
    auto hit = physics->raycast(ray.origin, ray.direction, engine::kInfiniteDistance, gameplay::kStickmanMask);
    return hit && hit->object ? hit->object->getComponent<Stickmans>() : nullptr;
  }

  // Drags until `target` lies under the marker, holds still (the view snaps to it) and
  // releases. Returns false when it could not aim at it within `maxFrames`.
  bool shootAt(Stickmans& target, int maxFrames = 900) {
    engine::Ref<Stickmans> keep(&target);
    auto* cc = gameplay::CameraController::scr.get();
    if (!cc || !cc->lookTarget) return false;
    if (!runUntil([] { return gameplay::VirtualCameras::scr->canShoot; }, 600)) return false;
    const Vec2 screen = input->screenSize();
    Vec2 pointer = screen * Vec2(0.5f, 0.35f);
    input->feedPointerDown(pointer);
    frame();
    int still = 0;
    for (int i = 0; i < maxFrames && keep; ++i) {
      Vec3 aimAt = keep->hipsBone() ? keep->hipsBone()->transform().position() : keep->transform().position();
      Vec3 err = aimAt - cc->lookTarget->transform().position();
      err.y = 0;
      Vec3 right = cc->transform().right(), fwd = cc->transform().forward();
      // Look-target movement per pixel of drag in this frame (see CameraController).
      float k = std::clamp(cc->cameraSpeed * kFrame, 0.f, 1.f) * 35.f * gameplay::Settings::sens;
      float perPxX = k * gameplay::Settings::mulX;
      float perPxY = k * gameplay::Settings::mulY * std::sqrt(fwd.x * fwd.x + fwd.z * fwd.z);
      Vec3 fwdFlat = glm::normalize(Vec3(fwd.x, 0, fwd.z));
      float wantX = glm::dot(err, right) / perPxX;
      float wantY = glm::dot(err, fwdFlat) / perPxY;
      bool near = std::abs(glm::dot(err, right)) < 0.35f && std::abs(glm::dot(err, fwdFlat)) < 0.35f;
      if (near) {
        // Held still: the view eases onto the stickman; fire once the marker covers it.
        ++still;
        if (underMarker() == keep.get() && still > 20) {
          input->feedPointerUp(pointer);
          frame();
          return true;
        }
        if (still > 120) still = 0;  // it walked off: follow it again
        frame();
        continue;
      }
      still = 0;
      Vec2 step(std::clamp(wantX, -14.f, 14.f), std::clamp(wantY, -14.f, 14.f));
      Vec2 next = pointer + step;
      if (next.x < 5 || next.x > screen.x - 5 || next.y < 5 || next.y > screen.y - 5) {
        // The finger reached the edge: lift it where nothing can be shot and grip again.
        if (underMarker()) {
          frame();
          continue;
        }
        input->feedPointerUp(pointer);
        frame();
        pointer = screen * 0.5f - glm::sign(step) * screen * Vec2(0.4f, 0.3f);
        input->feedPointerDown(pointer);
        frame();
        continue;
      }
      pointer = next;
      input->feedPointerMove(pointer);
      frame();
    }
    input->feedPointerUp(pointer);
    frame();
    return false;
  }

  std::unique_ptr<engine::LogCapture> capture;
  std::unique_ptr<engine::World> world;
  engine::Input* input = nullptr;
  std::filesystem::path dataDir;
};

}  // namespace playtest
