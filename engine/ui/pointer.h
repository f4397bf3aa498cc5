// Pointer events on UI elements. A component receives them by deriving from the handler
// interfaces it cares about. The UI system finds the topmost graphic under the pointer that
// catches input, then the nearest handler on its object or an ancestor:
//   press   goes to the nearest PointerDownHandler (or, lacking one, the object that would
//           take the click);
//   release goes to the object that took the press, wherever the pointer is now;
//   click   goes to the nearest PointerClickHandler under the release, when it is the object
//           that took the press.
// A graphic that catches input but has no handler (a full-screen fade) swallows the events,
// and gameplay learns through UiSystem::pointerOverUi() that the pointer is over UI.
#pragma once

#include "engine/core/math.h"

namespace engine {

class SceneObject;

struct PointerEvent {
  Vec2 position{0};       // pixels from the bottom-left corner
  Vec2 pressPosition{0};  // where the current press began
  SceneObject* target = nullptr;  // object of the graphic hit (may be none on release)
};

class PointerDownHandler {
 public:
  virtual ~PointerDownHandler() = default;
  virtual void onPointerDown(const PointerEvent& e) = 0;
};

class PointerUpHandler {
 public:
  virtual ~PointerUpHandler() = default;
  virtual void onPointerUp(const PointerEvent& e) = 0;
};

class PointerClickHandler {
 public:
  virtual ~PointerClickHandler() = default;
  virtual void onPointerClick(const PointerEvent& e) = 0;
};

// Told when it stops being the selected element (a press elsewhere, or another selection).
class DeselectHandler {
 public:
  virtual ~DeselectHandler() = default;
  virtual void onDeselect() = 0;
};

}  // namespace engine
