// A headless game-scene world for aiming, shooting, the rope tie and the camera: physics, rope,
// navigation, animation, the null renderer, virtual cameras, the UI toolkit and input, with a
// game manager, level settings, the two pools and stickmen built from small bodies.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/animation/animation.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/resources.h"
#include "engine/core/scene_file.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/input/pointer_script.h"
#include "engine/navigation/navigation.h"
#include "engine/packages/rope/rope.h"
#include "engine/packages/vcam/virtual_camera.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_system.h"
#include "framework/sa.h"
#include "framework/save_data.h"
#include "gameplay/camera_control.h"
#include "gameplay/crate.h"
#include "gameplay/game_manager.h"
#include "gameplay/pools.h"
#include "gameplay/projectile.h"
#include "gameplay/rope_tie.h"
#include "gameplay/shoot.h"
#include "gameplay/stickmans.h"

namespace shootingtest {

using namespace gameplay;
using engine::SceneObject;
using engine::Vec2;
using engine::Vec3;
using StandardAssets::SA;

class ShootingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SA::Hide::ClearHubs();
    SA::SaveData = std::make_shared<StandardAssets::SaveData>();
    SA::SaveData->level = 3;  // not the tutorial
    Settings::clearFactors();
    capture = std::make_unique<engine::LogCapture>();
    world = std::make_unique<engine::World>(engine::WorldConfig{std::string(KM_SOURCE_DIR) + "/assets", 5});
    input = &engine::registerInput(*world);
    input->setScreenSize({450, 800});
    engine::registerPhysics(*world);
    engine::registerRope(*world);
    engine::registerNavigation(*world);
    engine::registerAnimation(*world);
    engine::registerRender(*world, true, 450, 800);
    engine::registerVirtualCameras(*world);
    engine::registerUiToolkit(*world);
    registerShooting(*world);
    world->registry().add<BulletPool>();
    world->registry().add<ObjectPool>();
    world->registry().add<Stickmans>();
    world->registry().add<GameManager>();
  }
  void TearDown() override {
    world.reset();
    capture.reset();
    SA::Hide::ClearHubs();
  }

  void frame(float dt = 1.f / 60) { world->step(dt); }
  void frames(int n, float dt = 1.f / 60) { world->stepFrames(n, dt); }

  // The hub of the scene: solver, muzzle, merge-camera target, gun; level settings with the
  // rope materials; pools of rope-balls and ropes.
  void buildHub(int balls = 4, int ropes = 2) {
    SceneObject& hub = world->createObject("Hub");
    solver = &world->createObject("Solver");
    solver->addComponent<engine::RopeSolver>();
    muzzle = &world->createObject("Shoot Point");
    muzzle->transform().setPosition({0, 0.5f, -8});
    mergeTarget = &world->createObject("Merge Target");
    gun = &world->createObject("Gun");
    gm = &hub.addComponent<GameManager>();
    gm->solver = solver;
    gm->shootPoint = muzzle;
    gm->mergeCamTarget = mergeTarget;
    gm->gun = gun;
    SceneObject& level = world->createObject("Level");
    settings = &level.addComponent<LevelSettings>();
    settings->ropeMat = engine::Material::make(engine::Color(0.9f, 0.8f, 0.6f));
    settings->ropeMatBall = engine::Material::make(engine::Color(1, 1, 1));
    auto& bp = world->createObject("Balls").addComponent<BulletPool>();
    bp.objectToPool = world->resources().load<engine::Template>("Templates/Shooting/Rope Ball");
    bp.amountToPool = balls;
    auto& op = world->createObject("Ropes").addComponent<ObjectPool>();
    op.objectToPool = world->resources().load<engine::Template>("Templates/Shooting/Rope");
    op.amountToPool = ropes;
    ground = &world->createObject("Ground");
    ground->transform().setPosition({0, -1.5f, 0});
    ground->addComponent<engine::BoxCollider>().setSize({200, 1, 200});
  }

  // A fixed main camera looking along +z; the marker is the middle of the screen.
  SceneObject& fixedCamera(Vec3 at = {0, 0.5f, -10}) {
    SceneObject& c = world->createObject("Main Camera");
    c.transform().setPosition(at);
    c.addComponent<engine::Camera>();
    return c;
  }

  // A stickman standing with its feet at `feet`: six bodies, each a model with an animator and
  // the body outline, a hips bone and a body capsule on layer 3, and an aim trigger on layer 10.
  Stickmans& stickman(const std::string& name, Vec3 feet, int type = 0, Vec3 scale = Vec3(1)) {
    SceneObject& root = world->createObject(name);
    root.transform().setPosition(feet);
    root.transform().setLocalScale(scale);
    root.addComponent<engine::Rigidbody>().setFreezeRotation(true);
    root.addComponent<engine::Outline>();
    for (int k = 0; k < Stickmans::kTypeCount; ++k) {
      SceneObject& b = world->createObject(Stickmans::typeName(Stickmans::StickmanType(k)), &root);
      SceneObject& model = world->createObject("Model", &b);
      model.addComponent<engine::Animator>();
      model.addComponent<engine::Outline>();
      SceneObject& hips = world->createObject("Hips", &model);
      hips.transform().setLocalPosition({0, 1, 0});
      SceneObject& body = world->createObject("Body", &model);
      body.setLayer(kStickmanLayer);
      body.addComponent<engine::SkinnedMeshRenderer>().setMaterial(bodyMaterial);
      auto& cap = body.addComponent<engine::CapsuleCollider>();
      cap.setRadius(0.4f);
      cap.setHeight(2);
      cap.setCentre({0, 1, 0});
      SceneObject& aimObj = world->createObject("Aim", &model);
      aimObj.transform().setLocalPosition({0, 1, 0});
      aimObj.setLayer(kAimColliderLayer);
      auto& s = aimObj.addComponent<engine::SphereCollider>();
      s.setRadius(0.6f);
      s.setTrigger(true);
    }
    auto& st = root.addComponent<Stickmans>();
    st.stickmanType = Stickmans::StickmanType(type);
    st.ChangeType();
    return st;
  }

  // A rope-ball already resting on a stickman, as a flight leaves it.
  SceneObject& ballOn(Stickmans& s) {
    SceneObject* ball = BulletPool::SharedInstance->GetPooledObject();
    EXPECT_TRUE(ball);
    BulletPool::SharedInstance->Remove(ball);
    ball->transform().setPosition(s.transform().position() + Vec3(0, 1, 0));
    ball->setActive(true);
    ball->transform().setParent(&s.transform(), true);
    s.isShooted = true;
    s.ropeConnect = ball;
    return *ball;
  }

  void tap(Vec2 at = {225, 400}) { engine::PointerScript(*input).tap(at).play(*world); }

  std::unique_ptr<engine::LogCapture> capture;
  std::unique_ptr<engine::World> world;
  engine::Input* input = nullptr;
  GameManager* gm = nullptr;
  LevelSettings* settings = nullptr;
  SceneObject* solver = nullptr;
  SceneObject* muzzle = nullptr;
  SceneObject* mergeTarget = nullptr;
  SceneObject* gun = nullptr;
  SceneObject* ground = nullptr;
  std::shared_ptr<engine::Material> bodyMaterial = engine::Material::make(engine::Color(0.2f, 0.6f, 1));
};

}  // namespace shootingtest
