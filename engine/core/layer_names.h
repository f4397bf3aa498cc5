// Names of object layers, per world: a game names the layers it uses once, in code, and its
// files write "layer": "Stickmen" instead of the number.
#pragma once

#include <optional>
#include <string>

namespace engine {

class World;

// Gives `layer` (0..31) the name `name` in this world; a name given again moves to the new layer.
void nameLayer(World& world, const std::string& name, int layer);
// The layer of that name in this world, if any.
std::optional<int> layerNamed(const World& world, const std::string& name);

}  // namespace engine
