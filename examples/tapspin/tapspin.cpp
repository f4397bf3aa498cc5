// Tap & Spin; see tapspin.h.
#include "examples/tapspin/tapspin.h"

#include <cstdio>
#include <filesystem>

#include "engine/core/json_io.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene_file.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/render_system.h"
#include "engine/services/data_folder.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "ui/register.h"
#include "ui/ui_event.h"

namespace tapspin {

// ---- the saved record

Progress loadProgress(const std::string& dataDir) {
  Progress p;
  const std::string path = dataDir + "/" + kProgressFile;
  // A missing file is the normal first run: the default record with zero taps comes back and
  // nothing is logged.
  if (!engine::services::fileExists(path)) return p;
  std::string error;
  auto bytes = engine::services::readFile(path, &error);
  // The last argument turns parse exceptions off, so malformed text gives a discarded value. An
  // unreadable file gives a null value, and both fail the object test below and lead to a fresh
  // record.
  engine::Json json = bytes ? engine::Json::parse(bytes->begin(), bytes->end(), nullptr, false) : engine::Json();
  if (!json.is_object()) {
    engine::Log::error("tapspin: " + path + " is not a progress record" + (error.empty() ? "" : ": " + error) +
                       "; starting afresh");
    return p;
  }
  engine::LoadContext ctx(nullptr, nullptr, path);
  engine::JsonFieldReader reader(json, ctx);
  p.describe(reader);
  reader.reportUnknown({});
  return p;
}

bool saveProgress(const std::string& dataDir, const Progress& progress) {
  engine::SaveContext ctx;
  engine::JsonFieldWriter writer(ctx);
  // describe() takes its fields by non-const reference because the same call also reads them, so
  // the writer works on a copy of the const record.
  Progress copy = progress;
  copy.describe(writer);
  const std::string text = writer.result().dump(2) + "\n";
  std::string error;
  if (engine::services::writeFileAtomically(dataDir + "/" + kProgressFile,
                                            std::vector<unsigned char>(text.begin(), text.end()), &error))
    return true;
  engine::Log::error("tapspin: the progress was not saved: " + error);
  return false;
}

// ---- the spinner

void Spinner::describe(engine::Fields& f) {
  f("restSpeed", restSpeed);
  f("kick", kick);
  f("slowDown", slowDown);
  f("label", label);
}

void Spinner::whenCreated() {
  // The data folder must be set before this runs; setUp() does so ahead of registering the scene.
  progress_ = loadProgress(engine::services::dataFolder());
  speed_ = restSpeed;
  showTaps();
}

void Spinner::everyFrame() {
  const float dt = world().time().deltaTime;
  // Only the excess over restSpeed decays. With the defaults, a speed of 270 and a frame of 0.1 s
  // give 30 + 240 * 0.85 = 234. The floor of 0 keeps a long frame (above 2/3 s) from throwing the
  // speed below restSpeed.
  speed_ = restSpeed + (speed_ - restSpeed) * std::max(0.f, 1.f - slowDown * dt);
  transform().rotate(engine::Vec3(0, speed_ * dt, 0));
}

void Spinner::Kick() {
  // Kicks add up: two taps in quick succession take the speed from 30 towards 510, not back to
  // 270.
  speed_ += kick;
  // The count stops at the largest 32-bit value, since one more would overflow a signed integer.
  progress_.taps = progress_.taps < 2147483647 ? progress_.taps + 1 : progress_.taps;
  // A failed write is only logged; the count stays in memory, so the save of the next tap carries
  // it too.
  saveProgress(engine::services::dataFolder(), progress_);
  showTaps();
}

void Spinner::showTaps() {
  if (engine::Text* t = label.get()) t->text = "TAPS " + std::to_string(progress_.taps);
}

// ---- the game

namespace {

constexpr int kScene = 0;
constexpr const char* kSceneFile = "Scenes/Spin";

void setUp(engine::World& world, const km::GameOptions& options) {
  world.resources().setRoot(options.assetsDir);
  world.random().seed(options.seed);
  engine::services::setDataFolder(options.dataDir);

  // The engine's modules this game uses, then the UI framework (its button and the table of
  // calls that buttons name in files).
  engine::registerInput(world).setScreenSize({float(options.width), float(options.height)});
  engine::registerRender(world, options.headless, options.width, options.height, options.title);
  engine::registerUiToolkit(world);
  StandardAssets::registerUi(world);

  // The game's own component and the call its button makes.
  world.registry().add<Spinner>();
  StandardAssets::registerUiOperation<Spinner>(world, "Kick", [](Spinner& s, const std::string&) { s.Kick(); });

  // Its one scene, from its file.
  world.registerScene(kScene, "Spin", [](engine::World& w) { engine::buildSceneFromAsset(w, kSceneFile); });
}

// Prints the saved record as name=value lines.
int printProgress(const km::GameOptions& options) {
  // Takes the folder from the options, so it does not depend on setUp() having run. With no record
  // yet it prints taps=0.
  Progress p = loadProgress(options.dataDir);
  std::printf("taps=%d\n", int(p.taps));
  return 0;
}

// Taps the button now and then, through the input system as a finger would, and checks that
// each tap reached the spinner.
class Tapper : public km::Bot {
 public:
  Tapper(engine::World& world, long tapsToMake) : world_(world), tapsLeft_(tapsToMake) {}
  // A tap spans three calls: press, release on the next, check on the one after. Presses come 31
  // calls apart, because frame_ stands still during the release call.
  void beforeFrame() override {
    auto* input = world_.system<engine::Input>();
    engine::SceneObject* button = world_.find("TapButton");
    auto* rect = button ? button->getComponent<engine::RectTransform>() : nullptr;
    auto* spinner = world_.findComponent<Spinner>();
    if (!input || !rect || !spinner) return fail("no button or no spinner in the scene");
    // Worked out afresh on each call, so press and release both land on the button's current
    // place.
    const engine::Vec2 at = rect->localToScreen().apply(rect->rect().center());
    if (released_) {  // the click was taken in the frame of the release
      released_ = false;
      if (spinner->taps() != tapsBefore_ + 1) return fail("a tap on the button did not reach the spinner");
      // A positive count falls only after a confirmed tap, and reaching zero ends the run. A
      // negative count is left alone, so the tapping goes on.
      if (tapsLeft_ > 0 && --tapsLeft_ == 0) world_.requestQuit();
    }
    if (pressed_) {
      input->feedPointerUp(at);
      pressed_ = false;
      released_ = true;
    } else if (++frame_ % 30 == 0 && tapsLeft_ != 0) {
      // Taken just before the press, so that the check two calls later expects exactly one more.
      tapsBefore_ = spinner->taps();
      input->feedPointerDown(at);
      pressed_ = true;
    }
  }
  int exitCode() const override { return failed_ ? 1 : 0; }

 private:
  void fail(const char* why) {
    engine::Log::error(std::string("tapspin: ") + why);
    failed_ = true;
    world_.requestQuit();
  }
  engine::World& world_;
  long tapsLeft_;  // -1: no end
  long frame_ = 0;
  std::int32_t tapsBefore_ = 0;
  bool pressed_ = false;
  bool released_ = false;
  bool failed_ = false;
};

std::string assetsDir() {
#ifdef TAPSPIN_ASSETS_DIR
  // The path fixed at build time is used only while that directory exists; otherwise "assets" is
  // looked up from the working directory.
  if (std::filesystem::is_directory(TAPSPIN_ASSETS_DIR)) return TAPSPIN_ASSETS_DIR;
#endif
  return "assets";
}

}  // namespace

km::Game game() {
  km::Game g;
  g.program = "tapspin";
  g.title = "Tap & Spin";
  g.about = "Tap & Spin: tap the button and the cube spins faster.";
  g.dataFolder = "TapSpin";
  g.assetsDir = assetsDir();
  g.firstScene = kScene;
  g.setUp = setUp;
  g.printSave = printProgress;
  g.printSaveHelp = "print the saved record (taps=N) and exit";
  // With --autoplay a bot taps the button; --levels K stops it after K taps.
  g.makeBot = [](engine::World& world, long taps) -> std::unique_ptr<km::Bot> {
    return std::make_unique<Tapper>(world, taps);
  };
  return g;
}

}  // namespace tapspin
