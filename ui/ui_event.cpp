// Calls bound in scene files and their operation table. See ui_event.h.
#include "ui/ui_event.h"

#include <map>

#include "engine/core/log.h"

namespace StandardAssets {
namespace {

std::map<std::string, UiOperation>& operations() {
  static std::map<std::string, UiOperation> table;
  return table;
}

}  // namespace

void UiCall::describe(engine::Fields& f) {
  f("target", target);
  f("call", call);
  f("argument", argument);
}

void registerUiOperation(const std::string& name, UiOperation op) { operations()[name] = std::move(op); }

bool hasUiOperation(const std::string& name) { return operations().count(name) > 0; }

std::vector<std::string> unknownUiCalls(const UiEvent& event) {
  std::vector<std::string> out;
  for (const UiCall& c : event.calls)
    if (!hasUiOperation(c.call)) out.push_back(c.call);
  return out;
}

void UiEvent::Invoke() const {
  // A call may load a scene or hide the caller: work on a copy of the list.
  std::vector<UiCall> snapshot = calls;
  for (const UiCall& c : snapshot) {
    auto it = operations().find(c.call);
    if (it == operations().end()) {
      engine::Log::error("SA: unknown UI call \"" + c.call + "\"");
      continue;
    }
    it->second(c.target.get(), c.argument);
  }
  listeners.raise();
}

}  // namespace StandardAssets
