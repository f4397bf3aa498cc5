// Burst recolouring and slow motion. See effects.h.
#include "gameplay/effects.h"

#include "engine/core/world.h"
#include "engine/render/particles.h"

namespace gameplay {

void VFXColor::describe(engine::Fields& f) { f("particles", particles); }

void VFXColor::ChangeColor(engine::Color color) {
  for (auto& p : particles)
    if (p) p->setStartColor(color);
}

void SlowmoToggler::Slowmo(bool slowmo) { world().time().timeScale = slowmo ? kSlowTimeScale : 1.f; }

void SetSlowMotion(engine::World& world, bool slow) {
  world.time().timeScale = slow ? kSlowTimeScale : 1.f;
  world.time().fixedDeltaTime = slow ? kSlowFixedStep : kNormalFixedStep;
}

}  // namespace gameplay
