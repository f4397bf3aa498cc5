// What a component is to the UI (a rectangle, a group, a graphic, a pointer handler, ...),
// looked up by its class once and remembered, so the per-frame walks over the UI test a few
// bits instead of casting every component to every kind.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"

namespace engine {

namespace uikind {
enum : std::uint16_t {
  kRect = 1 << 0,        // RectTransform
  kGroup = 1 << 1,       // CanvasGroup
  kGraphic = 1 << 2,     // Graphic
  kText = 1 << 3,        // Text
  kCanvas = 1 << 4,      // Canvas
  kScaler = 1 << 5,      // CanvasScaler
  kTextEffect = 1 << 6,  // TextEffect
  kDown = 1 << 7,        // PointerDownHandler
  kUp = 1 << 8,          // PointerUpHandler
  kClick = 1 << 9,       // PointerClickHandler
};
}  // namespace uikind

// The kinds of `c`, the same for every component of one class.
std::uint16_t uiKinds(const Component& c);

// For `c`, the first component of its object whose kinds say it is a T: the T that
// SceneObject::getComponent<T>() finds (the first one not being destroyed).
template <class T>
T* liveOrFound(Component& c) {
  static_assert(std::is_base_of_v<Component, T>);
  // A live component is not being destroyed; any other case takes the general search.
  return c.isActiveAndEnabled() ? static_cast<T*>(&c) : c.object().getComponent<T>();
}

// The first component of kind `kind` on `object` that is not being destroyed, as
// SceneObject::getComponent<T>() finds it (T being the class that `kind` stands for).
template <class T>
T* uiComponent(const SceneObject& object, std::uint16_t kind) {
  for (const auto& c : object.components())
    if (uiKinds(*c) & kind) return liveOrFound<T>(*c);
  return nullptr;
}

}  // namespace engine
