// The shipped levels, read from their files: every one can be cleared whatever order of
// matching ties a player picks, the run of levels reaches every merge stage and reveal, the
// levels build without errors with every stickman standing on walkable ground, and the bodies
// grow and differ in colour from stage to stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/audio/audio.h"
#include "engine/core/fields.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_file.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"
#include "framework/sa.h"
#include "game/knotmerge.h"
#include "gameplay/game_manager.h"
#include "gameplay/layers.h"
#include "gameplay/stickmans.h"

namespace {

using nlohmann::json;

constexpr int kTypes = 6;
const char* const kTypeNames[kTypes] = {"normal", "longLeg", "longBody", "punk", "medium", "big"};

std::string assets() { return std::string(KM_SOURCE_DIR) + "/assets/"; }

json readAsset(const std::string& name) {
  std::ifstream in(assets() + name + ".json");
  EXPECT_TRUE(in) << name;
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

int typeIndex(const std::string& name) {
  for (int k = 0; k < kTypes; ++k)
    if (name == kTypeNames[k]) return k;
  return -1;
}

// The material each body wears unless a stickman is given its own.
std::string bodyMaterial(int type) {
  static std::map<int, std::string> cache;
  if (auto it = cache.find(type); it != cache.end()) return it->second;
  std::string found;
  json body = readAsset(std::string("Stickmen/") + kTypeNames[type]);
  std::vector<const json*> stack = {&body};
  while (!stack.empty()) {
    const json* j = stack.back();
    stack.pop_back();
    if (j->is_object()) {
      if (j->value("type", "") == "SkinnedMeshRenderer") found = j->value("material", "");
      for (auto& [k, v] : j->items()) stack.push_back(&v);
    } else if (j->is_array()) {
      for (auto& v : *j) stack.push_back(&v);
    }
  }
  return cache[type] = found;
}

struct Stickman {
  int type;
  std::string material;
  auto operator<=>(const Stickman&) const = default;
};

struct Level {
  int number = 0;
  int depth = 2;
  bool sameColour = false;
  std::vector<Stickman> stickmen;
  int seated = 0, held = 0, crated = 0;
};

// Walks a level's markers: stickmen made from "Templates/Stickmen/<type>", with their overrides,
// wherever they are (in crates too).
void collect(const json& o, Level& level, bool inCrate) {
  bool crate = false;
  for (const json& c : o.value("components", json::array())) {
    std::string type = c.value("type", "");
    if (type == "LevelSettings") {
      level.depth = c.value("mergePopAmount", 2);
      level.sameColour = c.value("mergeSameColor", false);
    }
    if (type != "LevelSpawnPoint") continue;
    std::string tmpl = c.value("templateName", "");
    if (tmpl == "Templates/Shooting/Crate") crate = true;
    const std::string prefix = "Templates/Stickmen/";
    if (tmpl.rfind(prefix, 0) != 0) continue;
    int t = typeIndex(tmpl.substr(prefix.size()));
    EXPECT_GE(t, 0) << "level " << level.number << ": " << tmpl;
    json fields = c.value("overrides", json::object()).value("Stickmans", json::object());
    std::string material = fields.value("bodyMaterial", bodyMaterial(t));
    level.stickmen.push_back({t, material});
    level.seated += fields.value("sit", false);
    level.held += fields.value("hide", false);
    level.crated += inCrate;
  }
  for (const json& child : o.value("children", json::array())) collect(child, level, inCrate || crate);
}

int levelCount() {
  json arena = readAsset("Scenes/Arena");
  for (const json& o : arena["objects"])
    for (const json& c : o.value("components", json::array()))
      if (c.value("type", "") == "LevelSpawnManager") return c.value("levelCount", 1);
  return 0;
}

std::vector<Level> shippedLevels() {
  std::vector<Level> levels;
  for (int n = 1; n <= levelCount(); ++n) {
    Level level;
    level.number = n;
    json file = readAsset("Levels/Level " + std::to_string(n));
    for (const json& o : file["objects"]) collect(o, level, false);
    levels.push_back(level);
  }
  return levels;
}

// The merge rules on a field of stickmen: two may be tied to merge when they are of one type
// (all shipped stickmen have their template's scale) or, in a same-colour level, wear the same
// material. A merge at a stage below the level's depth brings a stickman of the next type, in its
// own body's colour; which of the two it grows from depends on which touches first, so both are
// followed. `deadEnd` receives a field left with stickmen and no pair to tie.
class Field {
 public:
  explicit Field(const Level& level) : level_(level) {}

  bool clears(std::vector<Stickman> field, std::vector<Stickman>& deadEnd, std::set<int>& stages) {
    std::sort(field.begin(), field.end());
    if (field.empty()) return true;
    if (seen_.count(field)) return true;
    seen_.insert(field);
    bool any = false;
    for (std::size_t i = 0; i < field.size(); ++i)
      for (std::size_t j = i + 1; j < field.size(); ++j) {
        const Stickman &a = field[i], &b = field[j];
        if (a.type != b.type && !(level_.sameColour && a.material == b.material)) continue;
        any = true;
        for (const Stickman* first : {&a, &b}) {
          std::vector<Stickman> next;
          for (std::size_t k = 0; k < field.size(); ++k)
            if (k != i && k != j) next.push_back(field[k]);
          int stage = first->type + 1;
          if (stage < level_.depth && first->type + 1 < kTypes) {
            next.push_back({first->type + 1, bodyMaterial(first->type + 1)});
            stages.insert(first->type + 1);
          }
          if (!clears(next, deadEnd, stages)) return false;
        }
      }
    if (!any) deadEnd = field;
    return any;
  }

 private:
  const Level& level_;
  std::set<std::vector<Stickman>> seen_;
};

std::string describe(const std::vector<Stickman>& field) {
  std::string s;
  for (const Stickman& m : field) s += std::string(kTypeNames[m.type]) + "(" + m.material + ") ";
  return s;
}

TEST(ShippedLevels, EveryOrderOfMatchingTiesClearsTheField) {
  std::vector<Level> levels = shippedLevels();
  ASSERT_EQ(levels.size(), 24u);
  for (const Level& level : levels) {
    SCOPED_TRACE("level " + std::to_string(level.number));
    ASSERT_FALSE(level.stickmen.empty());
    std::vector<Stickman> deadEnd;
    std::set<int> stages;
    EXPECT_TRUE(Field(level).clears(level.stickmen, deadEnd, stages)) << "stuck with " << describe(deadEnd);
  }
}

TEST(ShippedLevels, TheRunReachesEveryStageAndUsesEveryKindOfStickman) {
  std::vector<Level> levels = shippedLevels();
  std::set<int> stages;
  int blobStage = 2, sameColour = 0, seated = 0, held = 0, crated = 0;
  int firstTies = -1, lastTies = 0;
  for (const Level& level : levels) {
    std::vector<Stickman> deadEnd;
    Field(level).clears(level.stickmen, deadEnd, stages);
    for (const Stickman& m : level.stickmen) stages.insert(m.type);
    // The reveal of the next blob stage comes with the first level as deep as the current one.
    if (level.depth == blobStage && level.depth <= 5) blobStage = level.depth + 1;
    sameColour += level.sameColour;
    seated += level.seated > 0;
    held += level.held > 0;
    crated += level.crated > 0;
    // Every tie removes one stickman from the field when it merges (or two when they pop).
    int ties = 0;
    std::array<int, kTypes> count{};
    for (const Stickman& m : level.stickmen) ++count[std::size_t(m.type)];
    if (!level.sameColour) {
      for (int t = 0; t < kTypes; ++t) {
        ties += count[std::size_t(t)] / 2;
        if (t + 1 < level.depth && t + 1 < kTypes) count[std::size_t(t + 1)] += count[std::size_t(t)] / 2;
      }
      if (firstTies < 0) firstTies = ties;
      lastTies = ties;
    }
  }
  EXPECT_EQ(blobStage, 6) << "the last blob stage is never revealed";
  EXPECT_EQ(stages, (std::set<int>{0, 1, 2, 3, 4, 5})) << "a body type is never seen";
  EXPECT_GE(sameColour, 2);
  EXPECT_GE(seated, 2);
  EXPECT_GE(held, 2);
  EXPECT_GE(crated, 2);
  EXPECT_EQ(firstTies, 3);
  EXPECT_GE(lastTies, 14);
}

// The game set up headless in a world of its own, for building the shipped levels one by one.
struct GameWorld {
  explicit GameWorld(const std::string& folder) : world(engine::WorldConfig{assets(), 3}) {
    km::GameOptions o;
    o.headless = true;
    o.dataDir = ::testing::TempDir() + "/" + folder;
    o.assetsDir = assets();
    knotmerge::setUpGame(world, o);
  }
  // Builds every shipped level in turn, lets it settle for two frames, hands it to `check`, and
  // takes it away again.
  void forEachLevel(const std::function<void(engine::SceneObject& level)>& check) {
    for (int n = 1; n <= levelCount(); ++n) {
      SCOPED_TRACE("level " + std::to_string(n));
      auto tmpl = world.resources().load<engine::Template>(gameplay::LevelSpawnManager::templatePath(n));
      ASSERT_TRUE(tmpl);
      engine::SceneObject* level = world.instantiate(*tmpl);
      ASSERT_NE(level, nullptr);
      world.stepFrames(2);
      check(*level);
      world.destroy(*level);
      world.stepFrames(1);
    }
  }
  engine::World world;
};

// Every level built in the game's own world: no error, every stickman that walks stands on the
// navigation mesh (not in water, a hole or an obstacle), and the level asks for its setting's
// music loop, one of its own for each setting.
TEST(ShippedLevels, BuildCleanlyWithEveryWalkerOnTheNavigationMesh) {
  StandardAssets::SA::Hide::ClearHubs();
  engine::LogCapture capture;
  GameWorld game("km-levels-build");
  engine::World& world = game.world;
  std::map<const void*, std::set<std::string>> loops;  // by setting (its sky)
  game.forEachLevel([&](engine::SceneObject& level) {
    auto* nav = world.system<engine::NavMesh>();
    ASSERT_NE(nav, nullptr);
    int walkers = 0;
    for (gameplay::Stickmans* s : world.findComponents<gameplay::Stickmans>()) {
      if (s->sit || s->transform().parent() != &level.transform()) continue;  // seated or in a crate
      ++walkers;
      engine::Vec3 feet = s->transform().position() + engine::Vec3(0, 0.9f, 0);
      auto hit = nav->samplePosition(feet, 0.5f, engine::kNavMeshAllAreas);
      EXPECT_TRUE(hit.has_value()) << s->name() << " at (" << feet.x << ", " << feet.z << ") is off the mesh";
    }
    EXPECT_GT(walkers, 0);
    auto* audio = engine::audio::AudioSystem::of(world);
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(world.resources().fileExists(audio->music(), ".json")) << "no loop \"" << audio->music() << "\"";
    loops[level.getComponent<gameplay::LevelSettings>()->skyboxMat.get()].insert(audio->music());
  });
  EXPECT_EQ(capture.count(engine::LogLevel::error), 0);
  EXPECT_EQ(loops.size(), 6u);
  std::set<std::string> distinct;
  for (const auto& [sky, names] : loops) {
    EXPECT_EQ(names.size(), 1u) << "the levels of a setting differ in music";
    distinct.insert(names.begin(), names.end());
  }
  EXPECT_EQ(distinct.size(), loops.size()) << "two settings share a loop";
  StandardAssets::SA::Hide::ClearHubs();
}

// Every stickman that never walks (seated, held still, in a crate) is in sight of the launcher
// when the level opens: the line from the shooting camera to its hips meets no other stickman that
// never walks. One hidden that way cannot be hit until the one in front is tied away.
TEST(ShippedLevels, EveryStillStickmanIsInSightOfTheLauncher) {
  StandardAssets::SA::Hide::ClearHubs();
  engine::Vec3 eye(0);
  json arena = readAsset("Scenes/Arena");
  std::vector<const json*> stack = {&arena["objects"]};
  while (!stack.empty()) {
    const json& j = *stack.back();
    stack.pop_back();
    if (j.is_array())
      for (const json& v : j) stack.push_back(&v);
    else if (j.is_object() && j.value("name", "") == "Shoot Cam")
      eye = {j["position"][0].get<float>(), j["position"][1].get<float>(), j["position"][2].get<float>()};
    else if (j.is_object() && j.contains("children"))
      stack.push_back(&j["children"]);
  }
  ASSERT_GT(eye.y, 1.f) << "no shooting camera in the arena";
  GameWorld game("km-levels-sight");
  engine::World& world = game.world;
  auto* physics = world.system<engine::PhysicsWorld>();
  ASSERT_NE(physics, nullptr);
  game.forEachLevel([&](engine::SceneObject& level) {
    auto still = [&](const gameplay::Stickmans* s) {
      return s && (s->sit || s->hide || s->transform().parent() != &level.transform());
    };
    for (gameplay::Stickmans* s : world.findComponents<gameplay::Stickmans>()) {
      if (!still(s) || !s->hipsBone()) continue;
      engine::Vec3 hips = s->hipsBone()->transform().position();
      for (const engine::RaycastHit& hit :
           physics->raycastAll(eye, hips - eye, glm::distance(eye, hips), gameplay::kStickmanMask)) {
        auto* other = hit.object ? hit.object->getComponentInParent<gameplay::Stickmans>() : nullptr;
        if (other == s) break;
        if (!still(other)) continue;
        engine::Vec3 at = other->transform().position();
        ADD_FAILURE() << "the " << gameplay::Stickmans::typeName(s->stickmanType) << " at (" << hips.x << ", "
                      << hips.z << ") is hidden behind the " << gameplay::Stickmans::typeName(other->stickmanType)
                      << " at (" << at.x << ", " << at.z << ")";
      }
    }
  });
  StandardAssets::SA::Hide::ClearHubs();
}

// Each stage stands taller than the one before, and no two stages share a colour family.
TEST(StickmanBodies, GrowWithTheStageAndDifferInColour) {
  float lastHeight = 0;
  std::vector<engine::Color> colours;
  for (int t = 0; t < kTypes; ++t) {
    json body = readAsset(std::string("Stickmen/") + kTypeNames[t]);
    float scale = 1, height = 0;
    std::vector<const json*> stack = {&body["objects"][0]};
    while (!stack.empty()) {
      const json& o = *stack.back();
      stack.pop_back();
      if (!o.is_object()) continue;
      if (o.value("name", "") == "Model" && o.contains("scale")) scale = o["scale"][1].get<float>();
      if (o.value("name", "") == "Body")
        for (const json& c : o["components"])
          if (c.value("type", "") == "CapsuleCollider") height = c.value("height", 0.f);
      if (o.contains("children"))
        for (const json& child : o["children"]) stack.push_back(&child);
    }
    SCOPED_TRACE(kTypeNames[t]);
    EXPECT_GT(height * scale, lastHeight * 1.1f) << "not visibly taller than the stage before";
    lastHeight = height * scale;
    json material = readAsset(bodyMaterial(t));
    engine::Color c;
    engine::LoadContext ctx(nullptr, nullptr, bodyMaterial(t));
    engine::FieldCodec<engine::Color>::read(material["colors"][0]["value"], c, ctx);
    colours.push_back(c);
  }
  // Hues at least 30 degrees apart.
  auto hue = [](const engine::Color& c) {
    float mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b}), d = mx - mn;
    if (d <= 0) return 0.f;
    float h = mx == c.r ? std::fmod((c.g - c.b) / d, 6.f) : mx == c.g ? (c.b - c.r) / d + 2 : (c.r - c.g) / d + 4;
    return std::fmod(h * 60 + 360, 360.f);
  };
  for (int a = 0; a < kTypes; ++a)
    for (int b = a + 1; b < kTypes; ++b) {
      float d = std::fabs(hue(colours[std::size_t(a)]) - hue(colours[std::size_t(b)]));
      EXPECT_GE(std::min(d, 360 - d), 30.f) << kTypeNames[a] << " and " << kTypeNames[b] << " look alike";
    }
}

}  // namespace
