// Materials: shared assets that say how a surface looks. Two renderers use "the same material"
// when they hold the same Material object; changing it changes both.
//
//   { "type": "Material", "shader": "Toon",
//     "colors": [ { "name": "_SColor", "value": "#FF5A5F" } ],
//     "floats": [ { "name": "_Glossiness", "value": 0.3 } ],
//     "texture": "Textures/Grid.png" }
//
// Shaders: "Toon" (lit in soft bands, the default), "Unlit", "Water", "Particles" and "Skybox"
// (a vertical gradient from "_TopColor" over "_HorizonColor" to "_BottomColor").
#pragma once

#include <string>
#include <vector>

#include "engine/core/fields.h"
#include "engine/core/resources.h"
#include "engine/render/render_device.h"

namespace engine {

struct ColorProperty {
  std::string name;
  Color value;
  void describe(Fields& f) {
    f("name", name);
    f("value", value);
  }
};

struct FloatProperty {
  std::string name;
  float value = 0;
  void describe(Fields& f) {
    f("name", name);
    f("value", value);
  }
};

class Material : public Asset {
  KM_ASSET(Material)
 public:
  std::string shader = "Toon";
  std::vector<ColorProperty> colors;
  std::vector<FloatProperty> floats;
  std::string texture;  // image file under the assets folder; empty: none

  void describe(Fields& f) override;
  void loaded() override;

  bool hasColor(const std::string& property) const;
  // White when the material has no such property.
  Color getColor(const std::string& property) const;
  void setColor(const std::string& property, Color value);
  float getFloat(const std::string& property, float fallback = 0) const;
  void setFloat(const std::string& property, float value);

  // The colour surfaces are drawn with: "_Color", else "_SColor", else white.
  Color mainColor() const;
  Shading shading() const;

  // A copy with the same settings (a separate material).
  std::shared_ptr<Material> clone() const;

  static std::shared_ptr<Material> make(Color color, const std::string& shader = "Toon");
};

}  // namespace engine
