// Effects: recolouring a burst to the colour of its stickman, and slow motion.
//
//   VFXColor       on a burst made of several particle effects; ChangeColor sets the start
//                  colour of each (particles already in flight keep theirs)
//   SlowmoToggler  a switch for slow motion that a scene control may be bound to: time scale
//                  0.25 or 1, the fixed physics step untouched
//   SetSlowMotion  the slow motion of a tie and its end: time scale and fixed step together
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

}  // namespace gameplay
