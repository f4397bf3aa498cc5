// UiEvent: a list of calls bound in scene files (a target object and the name of an operation
// on one of its components), plus listeners added in code. Buttons, the connection checker and
// other widgets raise one to run what the screen designer bound to them.
//
//   "onClick": [ { "target": 12, "call": "PanelManager.StartGame" },
//                { "target": 30, "call": "SceneObject.SetActive", "argument": "false" } ]
//
// Operations are registered by name ("<Component>.<Operation>") in the world's table; a call
// whose name is unknown or whose target lacks the component logs an error naming both and is
// skipped.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/fields.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace StandardAssets {

struct UiCall {
  engine::Ref<engine::SceneObject> target;  // none for static operations
  std::string call;                         // "<Component>.<Operation>"
  std::string argument;                     // handed to operations that take one
  void describe(engine::Fields& f);
};

class UiEvent {
 public:
  std::vector<UiCall> calls;
  engine::Event<> listeners;  // added in code; not written to files

  // Runs the bound calls in order (looked up in the world's table), then the listeners.
  void Invoke(engine::World& world) const;
  std::size_t size() const { return calls.size() + listeners.size(); }
};

// What an operation receives: the target object (may be null for static operations) and the
// argument text.
using UiOperation = std::function<void(engine::SceneObject* target, const std::string& argument)>;

// Registers an operation of the world under "<Component>.<Operation>" (a later registration
// replaces it).
void registerUiOperation(engine::World& world, const std::string& name, UiOperation op);
// Registers an operation on the first component of type T on the target.
template <class T>
void registerUiOperation(engine::World& world, const std::string& operation,
                         std::function<void(T&, const std::string&)> fn) {
  std::string name = std::string(T::typeNameOf()) + "." + operation;
  registerUiOperation(world, name, [fn, name](engine::SceneObject* target, const std::string& arg) {
    T* c = target ? target->getComponent<T>() : nullptr;
    if (!c) {
      engine::Log::error("SA: " + name + ": no " + T::typeNameOf() + " on " +
                         (target ? "'" + target->name() + "'" : std::string("a missing target")));
      return;
    }
    fn(*c, arg);
  });
}
bool hasUiOperation(const engine::World& world, const std::string& name);
// Every call of the event that names no operation of the world (for checks of scene files).
std::vector<std::string> unknownUiCalls(const engine::World& world, const UiEvent& event);

}  // namespace StandardAssets

namespace engine {
// A UiEvent is written as the plain list of its calls.
template <>
struct FieldCodec<StandardAssets::UiEvent> {
  static void read(const Json& j, StandardAssets::UiEvent& v, LoadContext& ctx) {
    FieldCodec<std::vector<StandardAssets::UiCall>>::read(j, v.calls, ctx);
  }
  static Json write(const StandardAssets::UiEvent& v, SaveContext& ctx) {
    return FieldCodec<std::vector<StandardAssets::UiCall>>::write(v.calls, ctx);
  }
};
}  // namespace engine
