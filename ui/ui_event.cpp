// Calls bound in scene files and their operation table. See ui_event.h.
#include "ui/ui_event.h"

#include <map>

#include "engine/core/log.h"

namespace StandardAssets {
namespace {

struct UiOperations {
  std::map<std::string, UiOperation> table;
};

const std::map<std::string, UiOperation>* operationsOf(const engine::World& world) {
  const UiOperations* ops = world.findState<UiOperations>();
  return ops ? &ops->table : nullptr;
}

}  // namespace

void UiCall::describe(engine::Fields& f) {
  f("target", target);
  f("call", call);
  f("argument", argument);
}

void registerUiOperation(engine::World& world, const std::string& name, UiOperation op) {
  world.state<UiOperations>().table[name] = std::move(op);
}

bool hasUiOperation(const engine::World& world, const std::string& name) {
  const auto* ops = operationsOf(world);
  return ops && ops->count(name) > 0;
}

std::vector<std::string> unknownUiCalls(const engine::World& world, const UiEvent& event) {
  std::vector<std::string> out;
  for (const UiCall& c : event.calls)
    if (!hasUiOperation(world, c.call)) out.push_back(c.call);
  return out;
}

void UiEvent::Invoke(engine::World& world) const {
  // A call may load a scene or hide the caller: work on a copy of the list.
  std::vector<UiCall> snapshot = calls;
  for (const UiCall& c : snapshot) {
    const auto* ops = operationsOf(world);
    auto it = ops ? ops->find(c.call) : std::map<std::string, UiOperation>::const_iterator{};
    if (!ops || it == ops->end()) {
      engine::Log::error("SA: unknown UI call \"" + c.call + "\"");
      continue;
    }
    UiOperation op = it->second;  // the call may register operations anew
    op(c.target.get(), c.argument);
  }
  listeners.raise();
}

}  // namespace StandardAssets
