// The level choice and the creation of the level from its template; the level's settings.
#include <algorithm>
#include <string>

#include "engine/audio/audio.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/render_system.h"
#include "engine/render/renderer.h"
#include "engine/ui/text.h"
#include "framework/sa.h"
#include "gameplay/game_manager.h"

namespace gameplay {

using StandardAssets::SA;

// Picks the level template for the saved level index, creates it, and applies a level's look to
// the shared arena. SetValues works out the play order and the reported numbers first, and
// SpawnLevel then reads that order, so the two calls cannot be swapped. When a template cannot be
// made, ShowMissingLevel logs it and puts a notice on the screen. LevelSettings passes its
// materials, merge rule and music on to the game manager, the renderer and the audio.
engine::Ref<LevelSpawnManager> LevelSpawnManager::scr;
engine::Ref<engine::SceneObject> LevelSpawnManager::currentLevel;
engine::Ref<LevelSettings> LevelSettings::scr;

// ---- LevelSpawnManager

void LevelSpawnManager::describe(engine::Fields& f) {
  f("levelCount", levelCount);
  f("tutorialLevels", tutorialLevels);
  f("openThis", openThis);
  f("openThisLevel", openThisLevel);
  f("spawn", spawn);
}

std::string LevelSpawnManager::templatePath(int number) { return "Levels/Level " + std::to_string(number); }

void LevelSpawnManager::whenCreated() {
  scr = this;
  if (levelCount < 1) levelCount = 1;  // there is always at least one template
}

void LevelSpawnManager::beforeFirstFrame() {
  SetValues();
  SpawnLevel();
}

// currentLevel is static and outlives this object; SpawnLevel tries the rotation only while it is
// null, so it is cleared for the next manager.
void LevelSpawnManager::whenDestroyed() { currentLevel = nullptr; }

// Appends to lvlList without clearing it, so it must run once per manager. With levelCount 5 and
// tutorialLevels 1 and 2, saved index 4 keeps templates 1 to 5 and loops 0, while index 7 leaves
// 3, 4, 5 and gives loops (7 - 2) / 3 = 1.
void LevelSpawnManager::SetValues() {
  const int L = SA::GetLevel();
  levelNumber = L + 1;
  if (levelCount < 1) levelCount = 1;
  for (int n = 1; n <= levelCount; ++n) lvlList.push_back(n);
  if (L >= int(lvlList.size())) {
    for (int t : tutorialLevels) {
      auto it = std::find(lvlList.begin(), lvlList.end(), t);
      if (it != lvlList.end()) lvlList.erase(it);
    }
    looped = true;
    if (lvlList.empty()) {
      // Every template is a tutorial level: keep playing all of them rather than none.
      engine::Log::warning("LevelSpawnManager: every level template is listed in tutorialLevels; "
                           "the later passes replay all of them",
                           &object());
      for (int n = 1; n <= levelCount; ++n) lvlList.push_back(n);
    }
    // A tutorial list longer than the levels played would make the pass negative.
    loops = std::max(0, (L - int(tutorialLevels.size())) / int(lvlList.size()));
  }
}

void LevelSpawnManager::SpawnLevel() {
  if (!spawn) return;
  std::shared_ptr<engine::Template> chosen;
  std::string path;
  if (openThis && openThisLevel) {
    chosen = openThisLevel;
    path = openThisLevel->name;
  } else {
    const int R = int(lvlList.size());
    // The tutorial levels were used up in the first pass, so a looped rotation takes them off the
    // index. In the example of SetValues, index 7 gives 7 - 2 = 5, then 5 % 3 = 2, the third
    // entry: template 5.
    int i = SA::GetLevel() - (looped ? int(tutorialLevels.size()) : 0);
    int index = i % R;
    if (index < 0) index += R;  // more tutorial entries than played levels: stay in range
    // A missing or unusable template is reported, and the next one of the rotation that
    // exists is played instead: an empty arena could never be won.
    std::string missing;
    // Starts at the chosen entry and wraps round, trying each entry at most once: with R 3 and
    // index 2 the order is 2, 0, 1.
    for (int tried = 0; tried < R && !currentLevel; ++tried) {
      int number = lvlList[std::size_t((index + tried) % R)];
      std::string p = templatePath(number);
      auto t = world().resources().load<engine::Template>(p);
      engine::SceneObject* made = t ? world().instantiate(*t) : nullptr;
      if (!made) {
        if (missing.empty()) missing = p;
        continue;
      }
      levelName = number;
      obj = t;
      currentLevel = made;
    }
    if (!missing.empty()) ShowMissingLevel(missing, currentLevel ? templatePath(levelName) : "");
    return;
  }
  // The override has no fallback, and levelName stays 0 because no template number was chosen.
  obj = chosen;
  currentLevel = world().instantiate(*chosen);
  if (!currentLevel) ShowMissingLevel(path, "");
}

void LevelSpawnManager::ShowMissingLevel(const std::string& path, const std::string& instead) {
  std::string message = "Level template \"" + path + "\" is missing" +
                        (instead.empty() ? ": the arena stays empty" : "; \"" + instead + "\" is played instead");
  engine::Log::error("LevelSpawnManager: " + message, &object());
  engine::SceneObject* notice = world().find("LevelNotice", true);
  engine::Text* text = notice ? notice->getComponent<engine::Text>() : nullptr;
  if (!text) {
    engine::Log::warning("LevelSpawnManager: no \"LevelNotice\" text in the game scene to show it on", &object());
    return;
  }
  text->text = "Level " + std::to_string(levelNumber) + " could not be loaded.\n" + message + ".";
  // An inactive ancestor would keep the notice hidden, so the whole chain up to the root is
  // switched on.
  for (engine::Transform* t = &notice->transform(); t; t = t->parent()) t->object().setActive(true);
}

// ---- LevelSettings

void LevelSettings::describe(engine::Fields& f) {
  f("skyboxMat", skyboxMat);
  f("ropeMatBall", ropeMatBall);
  f("ropeMat", ropeMat);
  f("mergePopAmount", mergePopAmount);
  f("mergeSameColor", mergeSameColor);
  f("music", music);
}

void LevelSettings::whenCreated() { scr = this; }

void LevelSettings::beforeFirstFrame() {
  GameManager* gm = GameManager::instance.get();
  if (gm) {
    // Fills only the references still unset, so a repeated call replaces nothing; here it lets
    // coinText be found before it is written below.
    gm->BindScreens();
    if (mergeSameColor) gm->mergeSameColor = true;
    if (gm->gunBall && ropeMatBall) gm->gunBall->setSharedMaterial(ropeMatBall);
    if (gm->coinText) gm->coinText->text = std::to_string(SA::SaveData ? SA::SaveData->coins : 0);
  }
  if (skyboxMat)
    if (auto* render = engine::RenderSystem::of(world())) render->setSkybox(skyboxMat);
  engine::audio::playMusic(world(), music);
}

}  // namespace gameplay
