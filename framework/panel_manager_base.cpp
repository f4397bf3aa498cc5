// The registered panel manager. See panel_manager_base.h.
#include "framework/panel_manager_base.h"

namespace StandardAssets {

engine::Ref<PanelManagerBase> PanelManagerBase::registered;

const char* panelTypeName(PanelType type) {
  auto names = engine::EnumNames<PanelType>::names;
  auto i = static_cast<std::size_t>(type);
  return i < names.size() ? names[i] : "?";
}

}  // namespace StandardAssets
