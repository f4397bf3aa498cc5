// Fuzz harness: JSON assets and scene files, read by the game's own loader with every
// component and asset type of the game registered. The input is written as the asset
// "Fuzz.json" beside the game's assets and loaded as any asset is (a template is then built, and may use itself), and
// also built as a scene file's object list. Errors are logged; nothing may crash.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "engine/core/json_io.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_file.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "game/knotmerge.h"

namespace {

struct Rig {
  std::string dir;
  std::unique_ptr<engine::World> world;
  std::unique_ptr<engine::LogCapture> quiet;  // the log lines are expected; keep them off the terminal
  Rig() {
    dir = (std::filesystem::temp_directory_path() / ("km-fuzz-json-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir + "/data");
    // The game's own assets beside the input, so that it can use real templates and materials.
    for (const auto& e : std::filesystem::directory_iterator(knotmerge::defaultAssetsDir()))
      std::filesystem::create_symlink(e.path(), dir + "/" + e.path().filename().string());
    quiet = std::make_unique<engine::LogCapture>();
    world = std::make_unique<engine::World>(engine::WorldConfig{dir, 1});
    km::GameOptions o;
    o.headless = true;
    o.dataDir = dir + "/data";
    o.assetsDir = dir;
    knotmerge::setUpGame(*world, o);
  }
  ~Rig() {
    world.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void clear(engine::World& world, const std::vector<engine::SceneObject*>& roots) {
  for (engine::SceneObject* r : roots)
    if (r) world.destroy(*r);
  world.step(1.f / 60.f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Rig rig;
  engine::World& world = *rig.world;
  std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(rig.dir + "/Fuzz.json", std::ios::binary | std::ios::trunc);
    out << text;
  }
  rig.quiet->clear();
  world.resources().forget("Fuzz");
  if (auto asset = world.resources().loadAny("Fuzz"))
    if (auto* tmpl = dynamic_cast<engine::Template*>(asset.get())) clear(world, {world.instantiate(*tmpl)});
  if (auto json = engine::parseJson(text, "Fuzz.json"))
    if (json->is_object() && json->contains("objects"))
      clear(world, engine::buildObjects(world, (*json)["objects"], "Fuzz.json", nullptr));
  return 0;
}
