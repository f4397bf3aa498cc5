// The component registry; see registry.h.
#include "engine/core/registry.h"

namespace engine {

std::unique_ptr<Component> ComponentRegistry::create(const std::string& typeName) const {
  auto it = factories_.find(typeName);
  return it == factories_.end() ? nullptr : it->second();
}

std::vector<std::string> ComponentRegistry::names() const {
  std::vector<std::string> out;
  for (auto& [name, f] : factories_) out.push_back(name);
  return out;
}

}  // namespace engine
