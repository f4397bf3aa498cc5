// The component registry: component classes by the name files use for them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"

namespace engine {

class ComponentRegistry {
 public:
  template <class T>
  void add() {
    factories_[T::typeNameOf()] = [] { return std::unique_ptr<Component>(Component::make<T>()); };
  }
  bool has(const std::string& typeName) const { return factories_.count(typeName) > 0; }
  std::unique_ptr<Component> create(const std::string& typeName) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, std::function<std::unique_ptr<Component>()>> factories_;
};

}  // namespace engine
