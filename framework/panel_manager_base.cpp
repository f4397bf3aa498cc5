// The registered panel manager. See panel_manager_base.h.
#include "framework/panel_manager_base.h"

namespace StandardAssets {

namespace {

struct RegisteredPanelManager {
  engine::Ref<PanelManagerBase> manager;
};

}  // namespace

PanelManagerBase* PanelManagerBase::of(engine::World& world) {
  // A world where nothing has registered has no record, so the result is null and callers must
  // test it.
  auto* r = world.findState<RegisteredPanelManager>();
  return r ? r->manager.get() : nullptr;
}

void PanelManagerBase::Register(PanelManagerBase* manager) {
  if (manager) manager->world().state<RegisteredPanelManager>().manager = manager;
}

const char* panelTypeName(PanelType type) {
  auto names = engine::EnumNames<PanelType>::names;
  // Values cast from a number outside 0 to 7, negative ones included, fail the bounds check and
  // give "?".
  auto i = static_cast<std::size_t>(type);
  return i < names.size() ? names[i] : "?";
}

}  // namespace StandardAssets
