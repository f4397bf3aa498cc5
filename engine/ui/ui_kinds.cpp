// The kinds of each component class, found by casting once per class and kept in a small
// open-addressed table keyed by the class's type_info.
#include "engine/ui/ui_kinds.h"

#include <typeinfo>
#include <vector>

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace engine {

namespace {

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

// Keyed by the address of the class's type_info. A class whose type_info exists twice (once
// per shared library) takes two slots with the same kinds; two classes never share one.
class KindTable {
 public:
  std::uint16_t kinds(const Component& c) {
    const std::type_info* type = &typeid(c);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slotOf(type, mask);; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.type == type) return s.kinds;
      if (!s.type) return add(c, s);
    }
  }

 private:
  struct Slot {
    const std::type_info* type = nullptr;
    std::uint16_t kinds = 0;
  };
  // The first sight of a class: kept out of line so that the lookup above stays small.
  [[gnu::noinline]] std::uint16_t add(const Component& c, Slot& slot) {
    slot = {&typeid(c), kindsByCast(c)};
    std::uint16_t k = slot.kinds;
    if (++used_ * 2 > slots_.size()) grow();
    return k;
  }
  static std::size_t slotOf(const std::type_info* type, std::size_t mask) {
    return std::size_t((reinterpret_cast<std::uintptr_t>(type) >> 3) * 0x9E3779B97F4A7C15ull >> 20) & mask;
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (!s.type) continue;
      std::size_t i = slotOf(s.type, mask);
      while (slots_[i].type) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_ = std::vector<Slot>(64);
  std::size_t used_ = 0;
};

}  // namespace

std::uint16_t uiKinds(const Component& c) {
  static thread_local KindTable table;
  return table.kinds(c);
}

}  // namespace engine
