// The game screens' own widgets. See game_widgets.h.
#include "ui/game_widgets.h"

#include <cmath>
#include <string>

#include <algorithm>

#include "engine/core/registry.h"
#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "framework/sa.h"

namespace StandardAssets {

// Drives the small animated parts of the game screens. The coin counter follows the saved total
// minus the coins still in flight, and the shot feedback and pulse advance their own timers after
// every frame using unscaled time. Showing feedback only resets a timer and activates an object;
// the per-frame step does the animation and hides it again. The aim marker and the figure tint
// have no running state and work when called.
engine::Vec2 AimMarker::screenPosition() const {
  auto* rt = object().getComponent<engine::RectTransform>();
  if (!rt) return engine::Vec2(0);
  return rt->localToScreen().apply(rt->rect().center());
}

int CoinCounterText::total() const { return SA::SaveData ? SA::SaveData->coins : 0; }

void CoinCounterText::write() {
  if (auto* text = object().getComponent<engine::Text>()) text->text = std::to_string(shown_);
}

void CoinCounterText::beforeFirstFrame() {
  // Coins withheld before the first frame are already left out, so the counter does not start too
  // high and drop back.
  shown_ = std::max(0, total() - withheld_);
  shownExact_ = float(shown_);
  write();
}

void CoinCounterText::afterEveryFrame() {
  int target = std::max(0, total() - withheld_);
  if (target == shown_) return;
  if (target < shown_) {
    shown_ = target;  // spent, or a fresh record: no counting down
    shownExact_ = float(target);
  } else {
    // Each new target is reached in about a third of a second, never slower than tickRate.
    if (target != rateTarget_) {
      // The rate is fixed once per target. From 10 to 80 it is 70 / 0.35 = 200 coins per second;
      // from 10 to 12 it would be under 6, so tickRate's 12 applies.
      rateTarget_ = target;
      rate_ = std::max(tickRate, (float(target) - shownExact_) / 0.35f);
    }
    // The fraction is carried between frames: at 12 per second and 60 frames per second each step
    // is 0.2, which an integer counter would lose every time.
    shownExact_ = std::min(float(target), shownExact_ + rate_ * world().time().unscaledDeltaTime);
    shown_ = std::min(target, int(shownExact_));
  }
  write();
}

void CoinCounterText::withhold(int coins) { withheld_ = std::max(0, withheld_ + std::max(0, coins)); }

// Landing more coins than are withheld stops at zero, so the counter cannot run ahead of the save.
void CoinCounterText::land(int coins) { withheld_ = std::max(0, withheld_ - std::max(0, coins)); }

void ShotFeedback::describe(engine::Fields& f) {
  f("puff", puff);
  f("message", message);
  f("messageText", messageText);
  f("retryButton", retryButton);
  f("arrowText", arrowText);
  f("outOfRopeText", outOfRopeText);
  f("puffSeconds", puffSeconds);
  f("messageSeconds", messageSeconds);
}

void ShotFeedback::beforeFirstFrame() {
  if (puff) {
    puffScale_ = puff->transform().localScale();
    // A negative time means show() has not been called yet; a puff requested before the first
    // frame must stay visible.
    if (puffTime_ < 0) puff->setActive(false);
  }
  if (message && messageTime_ < 0) message->setActive(false);
}

void ShotFeedback::show(ShotRefusal why) {
  if (why == ShotRefusal::miss) {
    if (puff) {
      puffTime_ = 0;
      puff->setActive(true);
    }
    return;
  }
  // Every reason other than an empty pool that gets this far uses the arrow text; a miss has
  // already returned.
  if (messageText) messageText->text = why == ShotRefusal::outOfRope ? outOfRopeText : arrowText;
  if (message) {
    messageTime_ = 0;
    message->setActive(true);
  }
  // The check keeps repeated refusals from stacking pulses, which would each write the button's
  // scale.
  if (why == ShotRefusal::outOfRope && retryButton && !retryButton->getComponent<PulseScale>()) {
    auto& pulse = retryButton->addComponent<PulseScale>();
    pulse.amplitude = 0.12f;
    pulse.period = 0.7f;
  }
}

void ShotFeedback::report(engine::World& world, ShotRefusal why) {
  if (auto* f = world.findComponent<ShotFeedback>()) f->show(why);
}

void ShotFeedback::afterEveryFrame() {
  const float dt = world().time().unscaledDeltaTime;
  if (puffTime_ >= 0 && puff) {
    puffTime_ += dt;
    // The lower bound on the duration avoids dividing by zero when puffSeconds is 0.
    float k = std::min(1.f, puffTime_ / std::max(puffSeconds, 1e-3f));
    // Grows from 0.6 to 1.6 times the original scale. The alpha falls with the square of k, so
    // halfway through it is still 0.75.
    puff->transform().setLocalScale(puffScale_ * (0.6f + 1.0f * k));
    if (auto* group = puff->getComponent<engine::CanvasGroup>()) group->alpha = 1.f - k * k;
    if (k >= 1) {
      puffTime_ = -1;
      puff->setActive(false);
    }
  }
  if (messageTime_ >= 0 && message) {
    messageTime_ += dt;
    const float fade = 0.3f;
    // Opacity stays full until the last 0.3 seconds: with the default 1.8 the fade starts at 1.5.
    // The pop from 0.85 to full size takes the first 0.12 seconds.
    float left = messageSeconds - messageTime_;
    float pop = std::min(1.f, messageTime_ / 0.12f);
    message->transform().setLocalScale(engine::Vec3(0.85f + 0.15f * pop));
    if (auto* group = message->getComponent<engine::CanvasGroup>()) group->alpha = std::clamp(left / fade, 0.f, 1.f);
    if (left <= 0) {
      messageTime_ = -1;
      message->setActive(false);
    }
  }
}

void PulseScale::afterEveryFrame() {
  time_ += world().time().unscaledDeltaTime;
  float p = period > 0 ? period : 1.f;
  // Computed from the stored base scale and not the current one, so the beats do not accumulate;
  // an amplitude of 0.06 swings between 0.94 and 1.06.
  float k = 1.f + amplitude * std::sin(time_ / p * 6.2831853f);
  transform().setLocalScale(base_ * k);
}

void tintFigure(engine::SceneObject& figure, const engine::Color& skin) {
  std::vector<engine::Image*> images = figure.getComponentsInChildren<engine::Image>(true);
  std::vector<std::pair<engine::Color, int>> counts;
  for (engine::Image* i : images) {
    // Colours are grouped by exact equality, so images in slightly different shades count
    // separately and are not recoloured together.
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == i->color; });
    if (it == counts.end())
      counts.push_back({i->color, 1});
    else
      ++it->second;
  }
  if (counts.empty()) return;
  // On a tie the colour met first wins, so the order of the images decides. The old alpha is kept;
  // only red, green and blue come from `skin`.
  auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  const engine::Color old = most->first;
  for (engine::Image* i : images)
    if (i->color == old) i->color = {skin.r, skin.g, skin.b, old.a};
}

void registerGameWidgets(engine::World& world) {
  auto& r = world.registry();
  r.add<AimMarker>();
  r.add<CoinCounterText>();
  r.add<PulseScale>();
  r.add<ShotFeedback>();
}

void registerGameWidgetOperations(engine::World&) {}

}  // namespace StandardAssets
