// The game screens' own widgets. See game_widgets.h.
#include "ui/game_widgets.h"

#include <cmath>
#include <string>

#include "engine/core/registry.h"
#include "engine/core/scene_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "framework/sa.h"

namespace StandardAssets {

engine::Vec2 AimMarker::screenPosition() const {
  auto* rt = object().getComponent<engine::RectTransform>();
  if (!rt) return engine::Vec2(0);
  return rt->localToScreen().apply(rt->rect().center());
}

void CoinCounterText::beforeFirstFrame() {
  if (auto* text = object().getComponent<engine::Text>())
    text->text = std::to_string(SA::SaveData ? SA::SaveData->coins : 0);
}

void PulseScale::afterEveryFrame() {
  time_ += world().time().unscaledDeltaTime;
  float p = period > 0 ? period : 1.f;
  float k = 1.f + amplitude * std::sin(time_ / p * 6.2831853f);
  transform().setLocalScale(base_ * k);
}

void registerGameWidgets(engine::World& world) {
  auto& r = world.registry();
  r.add<AimMarker>();
  r.add<CoinCounterText>();
  r.add<PulseScale>();
}

void registerGameWidgetOperations(engine::World&) {}

}  // namespace StandardAssets
