// Canvases, scalers and groups.
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/ui/ui_system.h"

namespace engine {

void Canvas::describe(Fields& f) {
  f("renderMode", renderMode);
  f("worldCamera", worldCamera);
  f("sortingOrder", sortingOrder);
}

void Canvas::whenEnabled() {
  // A world without a UI system is allowed; the canvas is then simply not registered. whenDisabled
  // makes the same check.
  if (UiSystem* ui = UiSystem::of(world())) ui->addCanvas(*this);
}

void Canvas::whenDisabled() {
  if (UiSystem* ui = UiSystem::of(world())) ui->removeCanvas(*this);
}

void CanvasScaler::describe(Fields& f) {
  f("uiScaleMode", uiScaleMode);
  f("scaleFactor", scaleFactor);
  f("referenceResolution", referenceResolution);
  f("screenMatchMode", screenMatchMode);
  f("matchWidthOrHeight", matchWidthOrHeight);
}

float CanvasScaler::factorFor(Vec2 screen) const {
  if (uiScaleMode == ScaleMode::constantPixelSize) return scaleFactor > 0 ? scaleFactor : 1.f;
  // Sizes of zero or less would divide by zero or reach log2 with an invalid ratio, so the scale
  // stays at 1.
  if (screen.x <= 0 || screen.y <= 0 || referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1.f;
  // For a 1600x600 screen and an 800x600 reference, rx is 2 and ry is 1. Expand gives 1, so the
  // whole reference fits; shrink gives 2, so the reference overflows the height. A match of 0.5
  // gives 2^0.5, about 1.41.
  float rx = screen.x / referenceResolution.x, ry = screen.y / referenceResolution.y;
  switch (screenMatchMode) {
    case ScreenMatchMode::expand: return std::min(rx, ry);
    case ScreenMatchMode::shrink: return std::max(rx, ry);
    case ScreenMatchMode::matchWidthOrHeight: break;
  }
  float m = clamp01(matchWidthOrHeight);
  float logged = std::log2(rx) * (1 - m) + std::log2(ry) * m;
  return std::exp2(logged);
}

void CanvasGroup::describe(Fields& f) {
  f("alpha", alpha);
  f("interactable", interactable);
  f("blocksRaycasts", blocksRaycasts);
  f("ignoreParentGroups", ignoreParentGroups);
}

}  // namespace engine
