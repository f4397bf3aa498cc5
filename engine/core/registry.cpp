// The component registry; see registry.h.
#include "engine/core/registry.h"

#include <cxxabi.h>

#include <cstdlib>

#include "engine/core/log.h"

namespace engine {

namespace {

// The class's name as written in code ("gameplay::Stickmans").
std::string className(std::type_index type) {
  int status = 0;
  // With no buffer passed in, the call allocates the text with malloc, so it must be released with
  // free after the copy below.
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && readable ? readable : type.name();
  std::free(readable);
  return out;
}

}  // namespace

bool ComponentRegistry::add(const std::string& typeName, std::type_index type, Factory factory) {
  auto it = factories_.find(typeName);
  if (it == factories_.end()) {
    factories_.emplace(typeName, Entry{type, std::move(factory)});
    return true;
  }
  // Registering the same class twice counts as success and keeps the first factory; only a
  // different class under the name is refused.
  if (it->second.type == type) return true;
  Log::error("component name \"" + typeName + "\" is taken by " + className(it->second.type) + "; " + className(type) +
             " is not registered");
  return false;
}

std::unique_ptr<Component> ComponentRegistry::create(const std::string& typeName) const {
  auto it = factories_.find(typeName);
  // An unknown name gives null without logging, so the caller has to check and report it.
  return it == factories_.end() ? nullptr : it->second.factory();
}

std::vector<std::string> ComponentRegistry::names() const {
  std::vector<std::string> out;
  // The map is ordered, so the names come out sorted.
  for (auto& [name, f] : factories_) out.push_back(name);
  return out;
}

}  // namespace engine
