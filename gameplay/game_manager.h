// The game scene's gameplay hub and the level flow.
//
//   GameManager        the stickmen still to be merged away, the scene references shooting,
//                      merging and the cameras use (gun, shoot point, effects, coin texts), the
//                      level events on game start and end, the haptic gate and the money shower
//   LevelSpawnManager  chooses the level template from the saved level index, creates it and
//                      keeps the numbers the level events report
//   LevelSettings      the level's look (skybox, rope materials) and its merge depth
//
// Every level is one load of the game scene, so all three are made anew each level; only the
// save record and GameManager::canPlayHaptic outlive it. Each registers itself in a static
// field when created (the one created last wins).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/core/scene_file.h"
#include "engine/render/material.h"
#include "engine/services/analytics.h"

namespace engine {
class ParticleSystem;
class Renderer;
class SceneObject;
class Text;
class World;
}  // namespace engine

namespace StandardAssets {
class CoinCounterText;
}

namespace gameplay {

class Stickmans;

class GameManager : public engine::Component {
  KM_COMPONENT(GameManager)
 public:
  static engine::Ref<GameManager> instance;
  // The haptic gate: one pattern per 0.1 s of game time; closed when the program starts and
  // not reset by a scene load.
  static bool canPlayHaptic;

  engine::Ref<engine::SceneObject> solver;  // the rope solver every rope is placed under
  // Stickmen of the level still to be merged away; filled by the stickmen themselves.
  std::vector<engine::Ref<Stickmans>> stickmanList;
  std::vector<engine::Ref<engine::SceneObject>> blobSpriteList;  // merge-stage pictures
  engine::Ref<engine::ParticleSystem> mergeVFX;  // burst where two stickmen merge
  engine::Ref<engine::ParticleSystem> hitVFX;    // burst where a rope-ball lands on a stickman
  bool mergeBigger = true;      // a merge pops a bigger stickman
  bool mergeSameColor = false;  // two stickmen of the same material may merge
  engine::Ref<engine::SceneObject> shootPoint;      // the gun's muzzle
  engine::Ref<engine::SceneObject> mergeCamTarget;  // midpoint of the two rope ends
  engine::Ref<engine::Renderer> gunBall;            // the ball shown in the gun
  engine::Ref<engine::SceneObject> gun;             // shown only while shooting is possible
  engine::Ref<engine::Text> coinText;               // the coin total
  engine::Ref<engine::Text> earnAmount;             // the won level's reward
  engine::Ref<engine::SceneObject> moneyUI;         // where money pickups fly to
  engine::Ref<engine::SceneObject> moneyIcon;       // around which money pickups appear
  engine::Ref<engine::SceneObject> moneyCanvas;
  engine::Ref<engine::SceneObject> blobCanvas;      // the blob-evolution reward screen

  void describe(engine::Fields& f) override;
  void whenCreated() override;
  void beforeFirstFrame() override;
  void everyFrame() override;

  void GameStart();
  void GameEnd(bool win);
  // The money shower after a win; start it on the game manager.
  engine::Routine spawnMoney();
  // The coin counter on coinText's object, when it has one.
  StandardAssets::CoinCounterText* coinCounter() const;

  // Level events.
  void EventLevelStart();
  void EventLevelEnd(bool win);
  void EventTutorial(std::string step);
  void EventCustomExample();

  // Finds the screens' objects by their names in the game UI ("CoinText", "EarnAmount",
  // "CoinIcon", "CoinPill", "BlobCanvas", the blob stages) for every reference still unset.
  // Runs once the whole game scene is built.
  void BindScreens();

  // Seconds counted towards the haptic gate's next opening.
  float hapticTimer() const { return hapticTime; }

 private:
  engine::Routine moneyAnimation(engine::Ref<engine::SceneObject> money, int coins);
  void CheckHaptic();

  float hapticTime = 0;
  std::optional<engine::services::PublisherLevel> levelEvent;
};

// Installs the haptic gate that GameManager runs into the haptics package.
void installHapticGate();

// Where an object is, as the money shower sees it: for a UI element the screen point (pixels
// from the bottom-left corner, z 0) of its pivot, from its parent's last layout and its own
// anchored position (so a point just set reads back at once); for any other object its world
// position.
engine::Vec3 placeOf(const engine::SceneObject& object);
// Moves an object to such a point (a UI element through its anchored position).
void placeAt(engine::SceneObject& object, const engine::Vec3& point);

class LevelSpawnManager : public engine::Component {
  KM_COMPONENT(LevelSpawnManager)
 public:
  static engine::Ref<LevelSpawnManager> scr;
  static engine::Ref<engine::SceneObject> currentLevel;

  int levelCount = 1;                  // templates "Levels/Level 1" .. "Levels/Level <levelCount>"
  std::vector<int> tutorialLevels;     // template numbers played only in the first pass
  bool openThis = false;               // designer override: create openThisLevel instead
  std::shared_ptr<engine::Template> openThisLevel;
  bool spawn = true;                   // false: compute the numbers, create nothing

  int levelNumber = 0;  // saved level index + 1
  int levelName = 0;    // number of the template created; 0 until one is chosen
  int loops = 0;        // 0 in the first pass, k in the k-th repeat

  void describe(engine::Fields& f) override;
  void whenCreated() override;
  void beforeFirstFrame() override;
  void whenDestroyed() override;

  // The level templates in the order they are played, and whether the rotation started over.
  const std::vector<int>& levelRotation() const { return lvlList; }
  bool rotationLooped() const { return looped; }
  const std::shared_ptr<engine::Template>& chosenTemplate() const { return obj; }
  // The resource path of a level template: "Levels/Level <n>".
  static std::string templatePath(int number);

 private:
  void SetValues();
  void SpawnLevel();
  // `instead`: the level template played in its place, or empty when none could be.
  void ShowMissingLevel(const std::string& path, const std::string& instead);

  std::vector<int> lvlList;
  bool looped = false;
  std::shared_ptr<engine::Template> obj;
};

class LevelSettings : public engine::Component {
  KM_COMPONENT(LevelSettings)
 public:
  // Its object also receives the stickmen freed from crates.
  static engine::Ref<LevelSettings> scr;

  std::shared_ptr<engine::Material> skyboxMat;
  std::shared_ptr<engine::Material> ropeMatBall;  // gun ball and every rope-ball
  std::shared_ptr<engine::Material> ropeMat;      // every rope
  int mergePopAmount = 2;                         // the level's merge depth (at most 6)
  // The level lets two stickmen of the same colour merge, whatever their types: switches the
  // game manager's mergeSameColor on for this level (the arena is shared by every level).
  bool mergeSameColor = false;
  std::string music;  // the setting's music loop (an asset name); empty: the music goes on

  void describe(engine::Fields& f) override;
  void whenCreated() override;
  void beforeFirstFrame() override;
};

}  // namespace gameplay
