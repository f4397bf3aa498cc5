// Effects: recolouring a burst to the colour of its stickman, and slow motion.
//
//   VFXColor       on a burst made of several particle effects; ChangeColor sets the start
//                  colour of each (particles already in flight keep theirs)
//   SlowmoToggler  a switch for slow motion that a scene control may be bound to: time scale
//                  0.25 or 1, the fixed physics step untouched
//   SetSlowMotion  the slow motion of a tie and its end: time scale and fixed step together
//   SquashStretch  a squash-and-stretch pop of an object's scale (a stickman born of a merge)
//   ShakeCamera    a small fading shake of the main camera (a merge)
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {
class ParticleSystem;
class World;
}  // namespace engine

namespace gameplay {

inline constexpr float kSlowTimeScale = 0.25f;
inline constexpr float kNormalFixedStep = 0.01666667f;
inline constexpr float kSlowFixedStep = 0.0041666673f;

class VFXColor : public engine::Component {
  KM_COMPONENT(VFXColor)
 public:
  std::vector<engine::Ref<engine::ParticleSystem>> particles;  // the effects to recolour

  void describe(engine::Fields& f) override;
  void ChangeColor(engine::Color color);
};

class SlowmoToggler : public engine::Component {
  KM_COMPONENT(SlowmoToggler)
 public:
  // Time scale 0.25 when true, else 1; the fixed step is left as it is.
  void Slowmo(bool slowmo);
};

// Slow motion of a tie: time scale 0.25 with the fixed step 0.0041666673 s; off: 1 and
// 0.01666667 s.
void SetSlowMotion(engine::World& world, bool slow);

// Pops its object in: it grows from a third of its size squashed flat, stretches up, and
// wobbles back to its own scale within `duration` scaled seconds, the wobble fading. The own
// scale is restored exactly at the end, and at once if the object is switched off mid-pop.
class SquashStretch : public engine::Component {
  KM_COMPONENT(SquashStretch)
 public:
  float duration = 0.55f;  // scaled seconds
  float amount = 0.35f;    // the first squash: height times 1 - amount

  void describe(engine::Fields& f) override;
  void everyFrame() override;
  void whenDisabled() override;

  void Play();
  bool playing() const { return playing_; }
  // Scale factors (sideways, up) at `t` = 0..1 of the pop.
  static engine::Vec2 factorAt(float t, float amount);

 private:
  void finish();
  engine::Vec3 base_{1};
  float elapsed_ = 0;
  bool playing_ = false;
};

// Pops `object` in with its SquashStretch, adding one when it has none.
void PopIn(engine::SceneObject& object);

inline constexpr float kMergeShakeAmplitude = 0.2f;  // units
inline constexpr float kMergeShakeSeconds = 0.35f;   // real seconds
// Shakes the main camera through its CameraBrain; nothing without one.
void ShakeCamera(engine::World& world, float amplitude, float seconds);

}  // namespace gameplay
