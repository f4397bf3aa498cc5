// Stacking rows in a column. See column_layout.h.
#include "engine/ui/column_layout.h"

#include "engine/core/scene_object.h"
#include "engine/ui/rect_transform.h"

namespace engine {

void ColumnLayout::describe(Fields& f) {
  f("rows", rows);
  f("paddingTop", paddingTop);
  f("paddingBottom", paddingBottom);
  f("spacing", spacing);
  f("fitHeight", fitHeight);
}

void ColumnLayout::arrange() {
  float y = paddingTop;  // distance of the next row's top edge below this panel's top edge
  int shown = 0;
  for (const Ref<SceneObject>& row : rows) {
    if (!row || !row->activeSelf()) continue;
    auto* rt = row->getComponent<RectTransform>();
    if (!rt) continue;
    if (shown++ > 0) y += spacing;
    // Anchored to the top edge, the row is as tall as its own size says.
    rt->anchorMin.y = rt->anchorMax.y = 1;
    float height = rt->sizeDelta.y;
    rt->anchoredPosition.y = -(y + height * (1 - rt->pivot.y));
    y += height;
  }
  if (!fitHeight) return;
  auto* self = object().getComponent<RectTransform>();
  if (!self || self->anchorMin.y != self->anchorMax.y) return;  // stretched by its parent: its height is the parent's to set
  self->sizeDelta.y = y + paddingBottom;
}

}  // namespace engine
