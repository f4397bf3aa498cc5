// The kinds of each component class, found by casting once per class and then looked up.
#include "engine/ui/ui_kinds.h"

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace engine {

namespace {

// Sorts components into UI kinds: each cast that succeeds sets one bit, so a Text carries both
// kGraphic and kText because it is a Graphic too. uiKinds passes this function to perClass to
// supply the bits for a class, so the result must depend on the class alone, never on an object's
// state.
std::uint16_t kindsByCast(const Component& c) {
  std::uint16_t k = 0;
  if (dynamic_cast<const RectTransform*>(&c)) k |= uikind::kRect;
  if (dynamic_cast<const CanvasGroup*>(&c)) k |= uikind::kGroup;
  if (dynamic_cast<const Graphic*>(&c)) k |= uikind::kGraphic;
  if (dynamic_cast<const Text*>(&c)) k |= uikind::kText;
  if (dynamic_cast<const Canvas*>(&c)) k |= uikind::kCanvas;
  if (dynamic_cast<const CanvasScaler*>(&c)) k |= uikind::kScaler;
  if (dynamic_cast<const TextEffect*>(&c)) k |= uikind::kTextEffect;
  if (dynamic_cast<const PointerDownHandler*>(&c)) k |= uikind::kDown;
  if (dynamic_cast<const PointerUpHandler*>(&c)) k |= uikind::kUp;
  if (dynamic_cast<const PointerClickHandler*>(&c)) k |= uikind::kClick;
  return k;
}

// An incomplete type is enough, since it serves only as a template argument to perClass.
struct UiKindsTable;

}  // namespace

std::uint16_t uiKinds(const Component& c) { return perClass<UiKindsTable, std::uint16_t>(c, kindsByCast); }

}  // namespace engine
