// Water surfaces and the depth-texture camera switch.
#include "engine/packages/water/water.h"

#include "engine/core/registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"

namespace engine {

// Draws water as a flat plane stretched to the surface's size. Creation gives it a default
// material, and collect keeps the plane mesh between calls and queues one transparent item that
// casts no shadow. WaterCamera adds the depth modes to the camera on its own object, if there is
// one.
void WaterSurface::describe(Fields& f) {
  Renderer::describe(f);
  f("size", size);
  f("subdivisions", subdivisions);
}

void WaterSurface::whenCreated() {
  castShadows = false;
  // A material that is already set is kept as it is.
  if (!material_) {
    material_ = Material::make(Color(0.35f, 0.85f, 0.95f, 0.75f), "Water");
    material_->setColor("_DeepColor", Color(0.05f, 0.42f, 0.72f, 1));
  }
}

void WaterSurface::collect(FrameBuilder& b) {
  // Zero or negative subdivisions count as 1, and the rebuild test compares this clamped value.
  int n = std::max(1, subdivisions);
  if (!mesh_ || builtSize_ != size || builtSubdivisions_ != n) {
    mesh_ = shapes::plane(n);
    mesh_->name = "Water";
    builtSize_ = size;
    builtSubdivisions_ = n;
  }
  // The plane is 10 x 10; scale it to the surface's size.
  Mat4 model = transform().localToWorld() * glm::scale(Mat4(1), Vec3(size.x / 10.f, 1, size.y / 10.f));
  DrawItem item = b.itemFor(material_.get(), b.meshId(*mesh_), model);
  item.shading = Shading::water;
  item.transparent = true;
  item.castShadows = false;
  b.frame.items.push_back(item);
}

void WaterCamera::whenCreated() {
  if (auto* cam = object().getComponent<Camera>())
    cam->depthTextureMode |= depth_texture::depth | depth_texture::depthNormals;
}

void registerWater(World& world) {
  world.registry().add<WaterSurface>();
  world.registry().add<WaterCamera>();
}

}  // namespace engine
