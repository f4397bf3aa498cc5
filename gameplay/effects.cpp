// Burst recolouring and slow motion. See effects.h.
#include "gameplay/effects.h"

#include <algorithm>
#include <cmath>

#include "engine/core/registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/packages/vcam/virtual_camera.h"
#include "engine/render/camera.h"
#include "engine/render/particles.h"

namespace gameplay {

// Drives short visual effects: burst colours, slow motion, a scale pop and a camera shake. The pop
// is the part that keeps state: starting it stores the object's own scale, each frame sets a
// multiple of that stored scale from the share of the duration gone by, and finishing or being
// disabled puts it back.
void VFXColor::describe(engine::Fields& f) { f("particles", particles); }

void VFXColor::ChangeColor(engine::Color color) {
  for (auto& p : particles)
    if (p) p->setStartColor(color);
}

void SlowmoToggler::Slowmo(bool slowmo) { world().time().timeScale = slowmo ? kSlowTimeScale : 1.f; }

void SetSlowMotion(engine::World& world, bool slow) {
  world.time().timeScale = slow ? kSlowTimeScale : 1.f;
  // The step shrinks with the time scale, so physics keeps its real-time rate: 0.25 / 0.0041666673
  // is about 60 steps a second, as is 1 / 0.01666667.
  world.time().fixedDeltaTime = slow ? kSlowFixedStep : kNormalFixedStep;
}

void SquashStretch::describe(engine::Fields& f) {
  f("duration", duration);
  f("amount", amount);
}

engine::Vec2 SquashStretch::factorAt(float t, float amount) {
  t = engine::clamp01(t);
  // Growing in the first quarter, easing out; the wobble starts squashed and fades.
  float g = 1.f - std::pow(1.f - std::min(1.f, t * 4.f), 3.f);
  float grow = 0.33f + 0.67f * g;
  float up = 1.f - amount * std::exp(-4.5f * t) * std::cos(6.2831853f * 2.2f * t);
  up = std::max(0.2f, up);
  // At t = 0 with amount 0.35, grow is 0.33 and up is 0.65, which gives about 0.41 sideways and
  // 0.21 up.
  return {grow / std::sqrt(up), grow * up};  // the volume stays about the same
}

void SquashStretch::Play() {
  // A replay in mid-pop keeps the stored scale; reading it again would make a half-squashed size
  // the object's own.
  if (!playing_) base_ = transform().localScale();
  playing_ = true;
  elapsed_ = 0;
  engine::Vec2 k = factorAt(0, amount);
  transform().setLocalScale(base_ * engine::Vec3(k.x, k.y, k.x));
}

void SquashStretch::everyFrame() {
  if (!playing_) return;
  elapsed_ += world().time().deltaTime;
  if (!(duration > 0) || elapsed_ >= duration) return finish();
  engine::Vec2 k = factorAt(elapsed_ / duration, amount);
  transform().setLocalScale(base_ * engine::Vec3(k.x, k.y, k.x));
}

void SquashStretch::whenDisabled() {
  if (playing_) finish();
}

void SquashStretch::finish() {
  playing_ = false;
  transform().setLocalScale(base_);
}

void PopIn(engine::SceneObject& object) {
  auto* pop = object.getComponent<SquashStretch>();
  if (!pop) pop = &object.addComponent<SquashStretch>();
  pop->Play();
}

void ShakeCamera(engine::World& world, float amplitude, float seconds) {
  if (auto* cam = engine::Camera::main(world))
    if (auto* brain = cam->object().getComponent<engine::CameraBrain>()) brain->shake(amplitude, seconds);
}

}  // namespace gameplay
