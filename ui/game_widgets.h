// Small widgets of the game's own screens: the aim marker (whose screen position aiming
// reads), the coin total that counts up as coins land, a gentle pulse for calls to action,
// and what a release that fires nothing shows.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace engine {
class Text;
}

namespace StandardAssets {

// Marks the fixed aim marker of the game overlay.
class AimMarker : public engine::Component {
  KM_COMPONENT(AimMarker)
 public:
  // Centre of the marker in screen pixels (bottom-left origin), as of the last layout.
  engine::Vec2 screenPosition() const;
};

// Shows the saved coin total in the text on its object. Coins still flying towards the
// counter are withheld from it and counted in as each one lands, the number ticking up to the
// new total. Display only: the save holds the total the whole time.
class CoinCounterText : public engine::Component {
  KM_COMPONENT(CoinCounterText)
 public:
  float tickRate = 12;  // shown coins per second at least, while catching up

  void describe(engine::Fields& f) override { f("tickRate", tickRate); }
  void beforeFirstFrame() override;
  void afterEveryFrame() override;

  // `coins` of the saved total are on their way: the counter stays below by as many.
  void withhold(int coins);
  // `coins` of those withheld have landed.
  void land(int coins);
  int shown() const { return shown_; }
  int withheld() const { return withheld_; }

 private:
  int total() const;
  void write();
  int shown_ = 0;
  float shownExact_ = 0;
  int withheld_ = 0;
  int rateTarget_ = -1;
  float rate_ = 0;
};

// Scales its object up and down around its own scale, in real time.
class PulseScale : public engine::Component {
  KM_COMPONENT(PulseScale)
 public:
  float amplitude = 0.06f;  // fraction of the size
  float period = 1.2f;      // seconds per beat

  void describe(engine::Fields& f) override {
    f("amplitude", amplitude);
    f("period", period);
  }
  void whenCreated() override { base_ = transform().localScale(); }
  void whenEnabled() override { time_ = 0; }
  void afterEveryFrame() override;

 private:
  engine::Vec3 base_{1};
  float time_ = 0;
};

// Why a release fired nothing.
enum class ShotRefusal { miss, notTheArrowed, outOfRope };

// What the player sees when a release fires nothing: a puff at the aim marker for a miss; a
// message for a refused target or an empty pool, and for the empty pool the retry button
// pulsing from then on. Animated in real time, so slow motion does not hold it.
class ShotFeedback : public engine::Component {
  KM_COMPONENT(ShotFeedback)
 public:
  engine::Ref<engine::SceneObject> puff;         // at the aim marker; grows and fades
  engine::Ref<engine::SceneObject> message;      // a pill with messageText in it
  engine::Ref<engine::Text> messageText;
  engine::Ref<engine::SceneObject> retryButton;  // pulses once out of rope
  std::string arrowText = "Shoot the one with the arrow";
  std::string outOfRopeText = "Out of rope";
  float puffSeconds = 0.4f;
  float messageSeconds = 1.8f;

  void describe(engine::Fields& f) override;
  void beforeFirstFrame() override;
  void afterEveryFrame() override;

  void show(ShotRefusal why);
  // Shows it on the scene's feedback widget, when there is one.
  static void report(engine::World& world, ShotRefusal why);

 private:
  float puffTime_ = -1, messageTime_ = -1;  // seconds since shown; -1: not showing
  engine::Vec3 puffScale_{1};
};

// Gives a figure drawn from images (the reveal's stickman) the colour `skin`: the images in
// its most common colour (its skin) take the new one; eyes, belt and shadow keep theirs.
void tintFigure(engine::SceneObject& figure, const engine::Color& skin);

void registerGameWidgets(engine::World& world);
void registerGameWidgetOperations(engine::World& world);

}  // namespace StandardAssets
