// Water: animated transparent surfaces with sun glints and shore foam, and the camera component
// that asks its camera for the depth textures the foam is drawn from.
#pragma once

#include "engine/core/fields.h"
#include "engine/render/renderer.h"

namespace engine {

// A flat water surface of `size` (x, z) centred on its object, facing +y. Its material (shader
// "Water": "_Color" shallow, "_DeepColor" deep) defaults to a clear turquoise.
class WaterSurface : public Renderer {
  KM_COMPONENT(WaterSurface)
 public:
  Vec2 size{20, 20};
  int subdivisions = 24;  // the waves move the vertices

  void describe(Fields& f) override;
  void whenCreated() override;
  void collect(FrameBuilder& builder) override;

 private:
  std::shared_ptr<Mesh> mesh_;
  Vec2 builtSize_{0};
  int builtSubdivisions_ = 0;
};

// Switches depth and depth-normal textures on for the camera on its object when created.
class WaterCamera : public Component {
  KM_COMPONENT(WaterCamera)
 public:
  void whenCreated() override;
};

void registerWater(World& world);

}  // namespace engine
