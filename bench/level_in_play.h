// Level 8 in play through the game scene, as the level benchmarks measure it: loaded as the
// executable loads it, the play button tapped, the stickmen wandering, one pair of different
// body types tied again and again (the rope shortens and drags them together until they bump)
// and a second pair bumped when the first is on its rope (both fall as rag-dolls and get up).
#pragma once

#include <unistd.h>

#include <DetourCrowd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/knotmerge.h"
#include "engine/core/resources.h"
#include "engine/core/scene_file.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/navigation/navigation.h"
#include "engine/ui/rect_transform.h"
#include "framework/sa.h"
#include "framework/save_data.h"
#include "gameplay/camera_control.h"
#include "gameplay/crate.h"
#include "gameplay/game_manager.h"
#include "gameplay/pools.h"
#include "gameplay/projectile.h"
#include "gameplay/shoot.h"
#include "gameplay/stickmans.h"

namespace bench {

using namespace engine;
using gameplay::Stickmans;
constexpr float kFrame = 1.f / 60.f;
constexpr int kShippedLevel = 8;  // three crates and three body types

class LevelInPlay {
 public:
  // stickmen > 0: that many stickmen in the field in all (the level's own and more). With a
  // window (`headless` false) the game draws into one of `width` x `height` pixels.
  explicit LevelInPlay(int stickmen, bool headless = true, int width = 450, int height = 800) {
    dataDir_ = std::filesystem::temp_directory_path() /
               ("km-bench-level-" + std::to_string(::getpid()) + "-" + std::to_string(stickmen));
    std::filesystem::remove_all(dataDir_);
    std::filesystem::create_directories(dataDir_);
    km::GameOptions o;
    o.headless = headless;
    o.width = width;
    o.height = height;
    o.dataDir = dataDir_.string();
    o.assetsDir = knotmerge::defaultAssetsDir();
    world_ = std::make_unique<World>(WorldConfig{o.assetsDir, 7});
    knotmerge::setUpGame(*world_, o);
    if (NavMesh* nav = world_->system<NavMesh>(); nav && stickmen > 0) {
      NavMeshBuildSettings s = nav->settings();
      s.maxAgents = std::max(s.maxAgents, stickmen + 8);
      nav->setSettings(s);
    }
    world_->loadSceneNow(0);
    if (!runUntil([&] { return playable(); }, 1200)) { fail("the game scene never came up"); return; }
    StandardAssets::SA::SaveData->level = kShippedLevel - 1;
    world_->loadScene(1);
    if (!runUntil([&] { return playable() && levelName() == "Level " + std::to_string(kShippedLevel); }, 1200))
      { fail("level 8 never came up"); return; }
    if (!tapPlay()) { fail("the play button did not start the game"); return; }
    if (stickmen > 0) addStickmen(stickmen);
    world_->stepFrames(120, kFrame);  // everyone placed and walking
    if (!choosePairs()) { fail("no pair of different body types and two more stickmen are wandering"); return; }
  }
  ~LevelInPlay() {
    world_.reset();
    std::filesystem::remove_all(dataDir_);
  }

  const std::string& error() const { return error_; }
  World& world() { return *world_; }
  const std::vector<Stickmans*>& tied() const { return tied_; }
  // Agents walking a path in the crowd now.
  int walkingAgents() const {
    auto* gm = gameplay::GameManager::instance.get();
    int n = 0;
    if (gm)
      for (auto& r : gm->stickmanList)
        if (Stickmans* s = r.get(); s && s->agent && s->agent->enabled())
          if (const dtCrowdAgent* ca = s->agent->crowdAgent(); ca && ca->targetState == DT_CROWDAGENT_TARGET_VALID) ++n;
    return n;
  }
  std::size_t stickmanCount() const {
    auto* gm = gameplay::GameManager::instance.get();
    return gm ? gm->stickmanList.size() : 0;
  }

  // One frame, with the player's part: the first pair is tied again once it walks freely, and
  // the second pair bumped when the first is on its rope.
  void step() {
    ++sinceFired_;
    if (sinceFired_ > 120 && wandering(*tied_[0]) && wandering(*tied_[1])) {
      returnRopes();
      fire(*tied_[0]);
      fire(*tied_[1]);
      sinceFired_ = 0;
    }
    if (onRope(*tied_[0]) && onRope(*tied_[1]) && wandering(*bumped_[0]) && wandering(*bumped_[1]))
      bumped_[0]->BumpWith(*bumped_[1]);
    world_->step(kFrame);
  }
  // Wanderers, the first pair on its rope and the second getting up.
  bool inMeasuredState() const {
    return onRope(*tied_[0]) && onRope(*tied_[1]) && bumped_[0]->gettingUp() && bumped_[1]->gettingUp();
  }
  // Steps until the measured state holds; false when it never comes.
  bool reachMeasuredState() {
    for (int i = 0; i < 2000; ++i) {
      if (inMeasuredState()) return true;
      step();
    }
    return false;
  }

 private:
  void fail(const std::string& why) { error_ = why; }
  template <class Pred>
  bool runUntil(Pred done, int frames) {
    for (int i = 0; i < frames && !done(); ++i) world_->step(kFrame);
    return done();
  }
  static bool playable() {
    auto* gm = gameplay::GameManager::instance.get();
    return gm && !gm->stickmanList.empty() && gameplay::VirtualCameras::scr && gameplay::VirtualCameras::scr->canShoot;
  }
  static std::string levelName() {
    auto& level = gameplay::LevelSpawnManager::currentLevel;
    return level ? level->name() : std::string();
  }
  // Taps the play button as a player does once it has grown to its full size, again until the
  // game starts (the menu takes a few frames before it answers), and tells whether it did.
  bool tapPlay() {
    auto* input = world_->system<Input>();
    SceneObject* button = nullptr;
    RectTransform* rt = nullptr;
    bool ready = runUntil([&] {
      button = world_->find("PlayButton");
      rt = button ? button->getComponent<RectTransform>() : nullptr;
      return rt && button->transform().lossyScale().x >= 0.95f && rt->screenRect().width > 0;
    }, 600);
    if (!ready || !input) return false;
    for (int attempt = 0; attempt < 20 && !StandardAssets::SA::IsGame(); ++attempt) {
      ScreenRect r = rt->screenRect();
      Vec2 at(r.x + r.width * 0.5f, r.y + r.height * 0.5f);
      input->feedPointerDown(at);
      world_->step(kFrame);
      input->feedPointerUp(at);
      world_->stepFrames(10, kFrame);
    }
    world_->stepFrames(20, kFrame);
    return StandardAssets::SA::IsGame();
  }
  // More stickmen of the four body types at random points of the field, walking.
  void addStickmen(int total) {
    SceneObject* level = gameplay::LevelSpawnManager::currentLevel.get();
    NavMesh* nav = world_->system<NavMesh>();
    const char* types[] = {"normal", "longLeg", "longBody", "punk"};
    Vec3 centre(0, 0, 8);
    for (int i = int(stickmanCount()), k = 0; i < total; ++i, ++k) {
      auto tmpl = world_->resources().load<Template>(std::string("Templates/Stickmen/") + types[k % 4]);
      if (!tmpl) { fail("no stickman template"); return; }
      SceneObject* s = world_->instantiate(*tmpl, level);
      if (!s) { fail("a stickman template did not instantiate"); return; }
      Vec3 p = centre + world_->random().insideUnitSphere() * 8.f;
      auto hit = nav ? nav->samplePosition(p, 8.f) : std::nullopt;
      auto* agent = s->getComponent<NavMeshAgent>();
      s->transform().setPosition((hit ? hit->position : centre) + Vec3(0, agent ? agent->baseOffset : 0.f, 0));
    }
  }
  static bool wandering(const Stickmans& s) {
    return s.agent && s.agent->enabled() && !s.gettingUp();
  }
  static bool onRope(const Stickmans& s) {
    return s.connectedObject && !s.gettingUp() && !(s.agent && s.agent->enabled());
  }
  // The tied pair: two wanderers that may not merge (of different body types), so that their
  // tie ends in a bump and can be made again; the bumped pair: two other wanderers, of any type
  // (a bump is asked for directly).
  bool choosePairs() {
    auto* gm = gameplay::GameManager::instance.get();
    std::vector<Stickmans*> free;
    for (auto& r : gm->stickmanList) {
      Stickmans* s = r.get();
      Transform* parent = s ? s->transform().parent() : nullptr;
      if (s && wandering(*s) && !(parent && parent->object().getComponent<gameplay::Crate>())) free.push_back(s);
    }
    tied_.clear();
    for (std::size_t i = 0; i < free.size() && tied_.empty(); ++i)
      for (std::size_t j = i + 1; j < free.size() && tied_.empty(); ++j)
        if (!gameplay::Shoot::mayMerge(*free[i], *free[j], gm->mergeSameColor)) tied_ = {free[i], free[j]};
    if (tied_.empty()) return false;
    bumped_.clear();
    for (Stickmans* s : free)
      if (bumped_.size() < 2 && s != tied_[0] && s != tied_[1]) bumped_.push_back(s);
    if (bumped_.size() < 2) return false;
    if (auto* ropes = gameplay::ObjectPool::SharedInstance.get()) ropes_ = ropes->pooledObjects;
    return true;
  }
  // A tie takes its rope out of the pool for good; a level played for ever needs them back once
  // the rope has let go.
  void returnRopes() {
    auto* pool = gameplay::ObjectPool::SharedInstance.get();
    if (!pool) return;
    for (auto& r : ropes_)
      if (r && !r->activeSelf() &&
          std::find_if(pool->pooledObjects.begin(), pool->pooledObjects.end(),
                       [&](const Ref<SceneObject>& p) { return p.get() == r.get(); }) == pool->pooledObjects.end())
        pool->pooledObjects.push_back(r);
  }
  // A rope-ball from the pool, fired from the muzzle as the shooter fires it.
  void fire(Stickmans& s) {
    auto* pool = gameplay::BulletPool::SharedInstance.get();
    auto* gm = gameplay::GameManager::instance.get();
    SceneObject* ball = pool ? pool->GetPooledObject() : nullptr;
    auto* bullet = ball ? ball->getComponent<gameplay::Bullet>() : nullptr;
    if (!bullet || !gm || !gm->shootPoint) return;
    ball->transform().setPosition(gm->shootPoint->transform().position());
    ball->setActive(true);
    s.isShooted = true;
    bullet->ShootTarget(Vec3(0, 1, 0), &s.object());
  }

  std::filesystem::path dataDir_;
  std::unique_ptr<World> world_;
  std::string error_;
  std::vector<Stickmans*> tied_, bumped_;
  std::vector<Ref<SceneObject>> ropes_;
  int sinceFired_ = 1000;
};

}  // namespace bench
