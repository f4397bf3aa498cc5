// Material properties and shader names.
#include "engine/render/material.h"

#include "engine/core/log.h"

namespace engine {

namespace {
// The names loaded() accepts. A new name also needs a branch in shading(), or it is drawn as toon.
const char* const kShaders[] = {"Toon", "Unlit", "Water", "Particles", "Skybox"};
}

void Material::describe(Fields& f) {
  f("shader", shader);
  f("colors", colors);
  f("floats", floats);
  f("texture", texture);
}

// The comparison is exact, so "toon" in lower case is also logged and replaced by "Toon".
void Material::loaded() {
  for (const char* s : kShaders)
    if (shader == s) return;
  Log::error("material '" + name + "': unknown shader \"" + shader + "\", drawing it as \"Toon\"");
  shader = "Toon";
}

bool Material::hasColor(const std::string& property) const {
  for (const auto& c : colors)
    if (c.name == property) return true;
  return false;
}

Color Material::getColor(const std::string& property) const {
  for (const auto& c : colors)
    if (c.name == property) return c.value;
  return Color::white();
}

// Overwrites the first entry of that name, the same one getColor() returns, so a later duplicate
// stays without effect.
void Material::setColor(const std::string& property, Color value) {
  for (auto& c : colors)
    if (c.name == property) {
      c.value = value;
      return;
    }
  colors.push_back({property, value});
}

float Material::getFloat(const std::string& property, float fallback) const {
  for (const auto& p : floats)
    if (p.name == property) return p.value;
  return fallback;
}

void Material::setFloat(const std::string& property, float value) {
  for (auto& p : floats)
    if (p.name == property) {
      p.value = value;
      return;
    }
  floats.push_back({property, value});
}

// The keys form the outer loop, so "_Color" wins over "_SColor" even when it comes later in the
// list.
Color Material::mainColor() const {
  for (const char* key : {"_Color", "_SColor"})
    for (const auto& c : colors)
      if (c.name == key) return c.value;
  return Color::white();
}

// "Skybox" shares the unlit shading. A name set without going through loaded(), as make() can do,
// ends up as toon when unknown.
Shading Material::shading() const {
  if (shader == "Unlit" || shader == "Skybox") return Shading::unlit;
  if (shader == "Water") return Shading::water;
  if (shader == "Particles") return Shading::particles;
  return Shading::toon;
}

std::shared_ptr<Material> Material::clone() const {
  // The property lists are copied by value, so setColor() on the clone leaves the original alone.
  auto m = std::make_shared<Material>(*this);
  m->name = name + " (copy)";
  return m;
}

std::shared_ptr<Material> Material::make(Color color, const std::string& shader) {
  auto m = std::make_shared<Material>();
  m->shader = shader;
  m->colors.push_back({"_Color", color});
  return m;
}

}  // namespace engine
