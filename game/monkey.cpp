// The random finger of --monkey; see monkey.h.
#include "game/monkey.h"

#include <algorithm>

#include "engine/core/scene_object.h"
#include "engine/input/input.h"
#include "framework/sa.h"
#include "framework/save_data.h"
#include "engine/services/data_folder.h"
#include "game/autoplay.h"
#include "gameplay/camera_control.h"
#include "gameplay/game_manager.h"
#include "gameplay/pools.h"
#include "gameplay/stickmans.h"

namespace knotmerge {

using engine::Vec2;

namespace {

constexpr long kRandomStretch = 600;     // frames of random finger before the bot plays again
constexpr long kAutoplayStretch = 5400;  // the bot's frames at most, when it wins nothing

// Reads a cleared canShoot as a close-up. With no cameras there is none, so gestures run on
// undisturbed.
bool closeUpShown() {
  auto* cams = gameplay::VirtualCameras::scr.get();
  return cams && !cams->canShoot;
}

}  // namespace

// No bot exists yet, so the run opens with random gestures; the first switch to the bot comes when
// frame_ reaches segmentEnds_.
Monkey::Monkey(engine::World& world, std::uint64_t seed) : world_(world), random_(seed) {
  segmentEnds_ = kRandomStretch;
}

// Defined here, where autoplay.h is included, so that destroying autoplay_ sees the complete bot
// type.
Monkey::~Monkey() = default;

Vec2 Monkey::randomPoint() {
  auto* input = world_.system<engine::Input>();
  Vec2 size = input ? input->screenSize() : Vec2(450, 800);
  std::uniform_real_distribution<float> u(0.f, 1.f);
  // The braces fix the order of the two draws, x before y, which keeps a seed's run repeatable.
  return {u(random_) * size.x, u(random_) * size.y};
}

void Monkey::down(Vec2 at) {
  if (auto* input = world_.system<engine::Input>()) input->feedPointerDown(at);
  pointer_ = at;
  pressed_ = true;
}

void Monkey::moveTo(Vec2 at) {
  if (auto* input = world_.system<engine::Input>()) input->feedPointerMove(at);
  pointer_ = at;
}

// Does nothing when no press is recorded, so callers may call it without checking. The release
// lands where the pointer last was.
void Monkey::up() {
  if (!pressed_) return;
  if (auto* input = world_.system<engine::Input>()) input->feedPointerUp(pointer_);
  pressed_ = false;
}

// Of the ten equally likely picks, 0 to 3 tap, 4 to 7 drag and 8 or 9 hold. The press comes first
// because the drag step is measured from the pointer_ it sets.
void Monkey::startGesture() {
  std::uniform_int_distribution<int> pick(0, 9);
  int p = pick(random_);
  ++gestures_;
  down(randomPoint());
  if (p < 4) {  // a tap: up on the next frame
    gesture_ = Gesture::tap;
    gestureFrames_ = 1;
  } else if (p < 8) {  // a drag of a third of a second to two seconds
    gesture_ = Gesture::drag;
    gestureFrames_ = std::uniform_int_distribution<int>(20, 120)(random_);
    // The last counted frame lifts instead of moving, so a drag ends one step short: from x 100
    // towards 300 in 20 frames, the step is 10 and the finger lifts at 290.
    dragStep_ = (randomPoint() - pointer_) / float(gestureFrames_);
  } else {  // a long hold, still
    gesture_ = Gesture::hold;
    gestureFrames_ = std::uniform_int_distribution<int>(60, 240)(random_);
  }
}

void Monkey::randomFinger() {
  if (gesture_ == Gesture::none) {
    // An idle frame has a one in eight chance of starting a gesture. Returning at once keeps the
    // press and its release in different frames.
    if (std::uniform_int_distribution<int>(0, 7)(random_) == 0) startGesture();
    return;
  }
  // A close-up ends any gesture: the finger lifts while it is shown.
  if (--gestureFrames_ <= 0 || closeUpShown()) {
    up();
    gesture_ = Gesture::none;
    return;
  }
  if (gesture_ == Gesture::drag) moveTo(pointer_ + dragStep_);
}

void Monkey::beforeFrame() {
  ++frame_;
  if (frame_ >= segmentEnds_) {
    // The finger pressed by this class is lifted and its gesture dropped before the other player
    // takes over, since the bot keeps its own pointer state.
    up();
    gesture_ = Gesture::none;
    if (autoplay_) {
      autoplay_.reset();
      segmentEnds_ = frame_ + kRandomStretch;
    } else {
      // With -1 the bot has no win target, so it never asks the world to quit by itself.
      autoplay_ = std::make_unique<AutoplayBot>(world_, -1);
      ++autoplayStretches_;
      segmentEnds_ = frame_ + kAutoplayStretch;
    }
  }
  if (!autoplay_) {
    randomFinger();
    return;
  }
  // While the bot waits out a close-up, the finger taps now and then: a release then must
  // fire nothing.
  if (pressed_) {
    up();
  } else if (closeUpShown() && std::uniform_int_distribution<int>(0, 19)(random_) == 0) {
    // The bot is not called on the frame of the press; the next frame lifts the finger and then
    // lets the bot run.
    down(randomPoint());
    ++closeUpTaps_;
    return;
  }
  autoplay_->beforeFrame();
}

// Returns an empty string when the file agrees with the record in memory. SA::SaveData must be
// set, which the caller has checked.
std::string Monkey::checkSave() {
  using namespace StandardAssets;
  const std::string& path = SA::Hide::savePath();
  std::string error;
  auto bytes = engine::services::readFile(path, &error);
  if (!bytes) return "after a win the save file cannot be read: " + error;
  save_file::Decoded d = save_file::decode(*bytes);
  if (!d.ok) return "after a win the save file does not decode: " + d.error;
  const SaveData& r = *SA::SaveData;
  // The whole record is compared but the message names only level and coins, so equal numbers
  // there mean another field differs.
  if (!(d.data == r))
    return "after a win the save file holds level " + std::to_string(d.data.level) + ", coins " +
           std::to_string(d.data.coins) + " where the record has level " + std::to_string(r.level) + ", coins " +
           std::to_string(r.coins);
  return {};
}

// Returns the first broken rule found, or an empty string, and also keeps the win count.
std::string Monkey::brokenInvariant() {
  gameplay::GameManager* gm = gameplay::GameManager::instance.get();
  if (gm) {
    for (std::size_t i = 0; i < gm->stickmanList.size(); ++i) {
      gameplay::Stickmans* s = gm->stickmanList[i].get();
      if (!s) return "stickmanList[" + std::to_string(i) + "] is a stickman that no longer exists";
      if (!s->object().activeInHierarchy())
        return "stickmanList[" + std::to_string(i) + "] (\"" + s->object().name() + "\") is not active in play";
    }
  }
  for (gameplay::PoolBase* pool : world_.findComponents<gameplay::PoolBase>(true)) {
    bool stickmen = dynamic_cast<gameplay::StickmanPool*>(pool) != nullptr;
    for (std::size_t i = 0; i < pool->pooledObjects.size(); ++i) {
      engine::SceneObject* o = pool->pooledObjects[i].get();
      std::string which = std::string(pool->typeName()) + " object " + std::to_string(i);
      if (!o) return which + " no longer exists";
      if (!stickmen || !o->activeInHierarchy()) continue;  // free, or owned by what took it
      auto* s = o->getComponent<gameplay::Stickmans>();
      bool listed = gm && std::any_of(gm->stickmanList.begin(), gm->stickmanList.end(),
                                      [s](const engine::Ref<gameplay::Stickmans>& r) { return r.get() == s; });
      // Without a GameManager nothing counts as listed, so an active pooled stickman is then
      // reported too.
      if (!listed) return which + " (\"" + o->name() + "\") is shown but in no one's hands: not in stickmanList";
    }
  }
  if (auto& save = StandardAssets::SA::SaveData) {
    if (lastLevel_ >= 0 && save->level > lastLevel_) {
      ++wins_;
      // Moved on before the check, so one win is counted and checked once: from 3 to 4 adds a win,
      // and the next call at 4 does nothing.
      lastLevel_ = save->level;
      if (std::string broken = checkSave(); !broken.empty()) return broken;
    }
    // The first level seen is only a baseline, not a win; a lower level, as after a reset, becomes
    // the new baseline.
    if (lastLevel_ < 0 || save->level < lastLevel_) lastLevel_ = save->level;
  }
  return {};
}

std::string Monkey::summary() const {
  return std::to_string(wins_) + " levels won, " + std::to_string(gestures_) + " random gestures, " +
         std::to_string(closeUpTaps_) + " taps during close-ups, " + std::to_string(autoplayStretches_) +
         " stretches of autoplay";
}

}  // namespace knotmerge
