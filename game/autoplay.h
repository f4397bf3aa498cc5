// The autoplay bot: plays level after level through the real input path. It reads the game's
// state to choose what to aim at, and acts only by pressing, dragging and releasing the pointer
// through engine::Input, exactly as a player's finger would.
#pragma once

#include <cstdint>
#include <string>

#include "app/host.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace knotmerge {

class AutoplayBot : public km::Bot {
 public:
  // Stops (asks the world to quit) after `levelsToWin` won levels; -1: never.
  AutoplayBot(engine::World& world, std::int64_t levelsToWin);

  // Feeds this frame's pointer events; call once before every world.step().
  void beforeFrame() override;

  std::int64_t levelsWon() const { return levelsWon_; }
  bool done() const { return levelsToWin_ >= 0 && levelsWon_ >= levelsToWin_; }

  // The moments the run can stop at: "tie" (a rope pulls a pair together in the shooting view),
  // "closeup" (the merge close-up has arrived), "win" (the win screen with its button) and
  // "reveal" (the next stickman stage is shown).
  static constexpr const char* kMoments = "tie, closeup, win, reveal";
  bool stopAt(const std::string& moment) override;
  bool stoppedAtMoment() const override { return stopped_; }

 private:
  enum class Phase { waiting, aiming, holding };

  void tap(engine::Vec2 at);
  bool tapButton(const char* name);  // true when the button is there and was tapped
  bool chooseTarget();
  void aim();
  void noteWin();
  bool busy() const;                 // a shot or tie is under way
  bool momentHolds() const;          // the moment to stop at is on the screen now
  engine::Vec2 screenSize() const;

  engine::World& world_;
  std::int64_t levelsToWin_;
  std::int64_t levelsWon_ = 0;
  Phase phase_ = Phase::waiting;
  engine::Ref<engine::SceneObject> target_;   // the stickman aimed at now
  engine::Ref<engine::SceneObject> partner_;  // the one to tie it to next
  engine::Vec2 pointer_{0};
  int stillFrames_ = 0;
  int aimFrames_ = 0;
  int cooldown_ = 0;      // frames to wait before acting again
  int lastLevel_ = -1;    // saved level index seen last
  int levelNumber_ = 0;   // the level being played, as the player sees it
  double levelStart_ = 0;
  int shots_ = 0;
  bool pressed_ = false;
  bool releaseNext_ = false;  // a tap lifts the finger on the next frame
  std::string stopAt_;        // the moment to stop at; empty: none
  int settleFrames_ = 0;      // frames it must hold before the run stops
  int heldFrames_ = 0;        // frames it has held
  bool stopped_ = false;
};

}  // namespace knotmerge
