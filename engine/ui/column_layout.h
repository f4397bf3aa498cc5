// ColumnLayout: stacks the listed rows of a panel from its top edge down, skipping the rows
// that are switched off. Each row is anchored to the top edge and keeps its own height
// (sizeDelta.y) and horizontal place; the panel is made as tall as what it holds, unless its
// parent stretches it. A card whose rows depend on the run (a button only some runs
// show) so never shows a gap where a row is missing.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"

namespace engine {

class ColumnLayout : public Component {
  KM_COMPONENT(ColumnLayout)
 public:
  std::vector<Ref<SceneObject>> rows;  // children of this object, top to bottom
  float paddingTop = 0;                // above the first row shown
  float paddingBottom = 0;             // below the last row shown
  float spacing = 0;                   // between two rows shown
  bool fitHeight = true;               // the panel's height follows its rows

  void describe(Fields& f) override;
  void whenEnabled() override { arrange(); }
  void everyFrame() override { arrange(); }
  // Places the rows now (also done every frame).
  void arrange();
};

}  // namespace engine
