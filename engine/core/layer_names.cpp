// Layer names; see layer_names.h.
#include "engine/core/layer_names.h"

#include <map>

#include "engine/core/world.h"

namespace engine {

namespace {

// Keeps a name-to-number map in each world's own state: nameLayer() fills it and layerNamed()
// reads it, giving nullopt when the map or the name is absent.
struct LayerNames {
  std::map<std::string, int> layers;
};

}  // namespace

void nameLayer(World& world, const std::string& name, int layer) {
  // An out-of-range layer is ignored silently, and the name keeps any earlier number.
  if (layer >= 0 && layer <= 31) world.state<LayerNames>().layers[name] = layer;
}

std::optional<int> layerNamed(const World& world, const std::string& name) {
  const LayerNames* names = world.findState<LayerNames>();
  if (!names) return std::nullopt;
  auto it = names->layers.find(name);
  if (it == names->layers.end()) return std::nullopt;
  return it->second;
}

}  // namespace engine
