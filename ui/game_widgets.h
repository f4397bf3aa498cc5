// Small widgets of the game's own screens: the aim marker (whose screen position aiming
// reads), the coin total, and a gentle pulse for calls to action.
#pragma once

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/world.h"

namespace StandardAssets {

// Marks the fixed aim marker of the game overlay.
class AimMarker : public engine::Component {
  KM_COMPONENT(AimMarker)
 public:
  // Centre of the marker in screen pixels (bottom-left origin), as of the last layout.
  engine::Vec2 screenPosition() const;
};

// Writes the saved coin total into the text on its object, before its first frame.
class CoinCounterText : public engine::Component {
  KM_COMPONENT(CoinCounterText)
 public:
  void beforeFirstFrame() override;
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

void registerGameWidgets(engine::World& world);
void registerGameWidgetOperations(engine::World& world);

}  // namespace StandardAssets
