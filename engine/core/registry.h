// The component registry: component classes by the name files use for them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/core/component.h"

namespace engine {

class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;

  // Registers T under its type name. Adding the same class again changes nothing; a name that
  // another class holds is an error naming both, and the first one keeps it (false).
  template <class T>
  bool add() {
    return add(T::typeNameOf(), std::type_index(typeid(T)),
               [] { return std::unique_ptr<Component>(Component::make<T>()); });
  }
  bool add(const std::string& typeName, std::type_index type, Factory factory);
  bool has(const std::string& typeName) const { return factories_.count(typeName) > 0; }
  std::unique_ptr<Component> create(const std::string& typeName) const;
  std::vector<std::string> names() const;

 private:
  struct Entry {
    std::type_index type;
    Factory factory;
  };
  std::map<std::string, Entry> factories_;
};

}  // namespace engine
