// Renderers: components that put geometry into the frame. A renderer draws while it is enabled
// and its object is active in the hierarchy.
//
//   MeshRenderer         a mesh asset (built-in "Box", "Sphere", "Capsule", "Cylinder", "Plane",
//                        "Quad", or one made in code) with the object's transform
//   SkinnedMeshRenderer  a figure skinned over bones: a capsule for each limb between two bone
//                        objects and a ball at chosen bones, placed from the bones every frame,
//                        so a body follows its skeleton whether animated or a rag-doll. The
//                        device draws them as instances of one shared capsule mesh.
//   Outline              the highlight around every renderer on its object and below, drawn
//                        exactly while its flag is set; at the low quality tier only while it
//                        is also essential (what the player must see: the aimed-at, the tied)
//   Light                the scene's directional light (the first enabled one), shining along
//                        its object's +z axis
#pragma once

#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine {

class RenderSystem;
class Camera;
struct DeviceLink;

// Gathers the draw items of one camera's frame.
class FrameBuilder {
 public:
  FrameBuilder(RenderSystem& system, const Camera& camera, SceneFrame& frame)
      : system(system), camera(camera), frame(frame) {}
  RenderSystem& system;
  const Camera& camera;
  SceneFrame& frame;
  bool uploads = true;  // false when no device copies are wanted (tests inspecting the frame)
  bool lowDetail = false;  // the low quality tier: meshes drawn through their low-detail stand-ins

  // The device copy of `mesh`, or of its low-detail stand-in when this frame takes those (placed
  // by `model`, the smaller stand-in of one that is small on the screen).
  MeshId meshId(Mesh& mesh);
  MeshId meshId(Mesh& mesh, const Mat4& model);
  TextureId textureFor(const Material& material);
  // A draw item with the material's look filled in.
  DrawItem itemFor(const Material* material, MeshId mesh, const Mat4& model) const;
};

// A mesh whose data is rebuilt often; it owns its device copy.
class DynamicMesh {
 public:
  DynamicMesh() = default;
  DynamicMesh(const DynamicMesh&) = delete;
  DynamicMesh& operator=(const DynamicMesh&) = delete;
  ~DynamicMesh();
  MeshData data;
  MeshId upload(FrameBuilder& builder);

 private:
  std::weak_ptr<DeviceLink> link_;
  std::uint32_t generation_ = 0;
  MeshId id_ = 0;
};

class Renderer : public Component {
 public:
  bool castShadows = true;
  bool receiveShadows = true;

  // The shared material: every renderer holding the same object changes with it.
  const std::shared_ptr<Material>& sharedMaterial() const { return material_; }
  void setSharedMaterial(std::shared_ptr<Material> m) { material_ = std::move(m); }
  // Same as sharedMaterial (no hidden copies are made).
  const std::shared_ptr<Material>& material() const { return material_; }
  void setMaterial(std::shared_ptr<Material> m) { material_ = std::move(m); }

  void describe(Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;

  // Adds this renderer's draw items.
  virtual void collect(FrameBuilder& builder) = 0;
  // A point to sort transparent geometry by and to aim shadows at.
  virtual Vec3 center() const;

 protected:
  std::shared_ptr<Material> material_;
};

class MeshRenderer : public Renderer {
  KM_COMPONENT(MeshRenderer)
 public:
  std::shared_ptr<Mesh> mesh;
  void describe(Fields& f) override;
  void collect(FrameBuilder& builder) override;
};

class SkinnedMeshRenderer : public Renderer {
  KM_COMPONENT(SkinnedMeshRenderer)
 public:
  struct Limb {
    Ref<SceneObject> from, to;
    float radius = 0.08f;
    void describe(Fields& f) {
      f("from", from);
      f("to", to);
      f("radius", radius);
    }
  };
  struct Ball {
    Ref<SceneObject> bone;
    float radius = 0.15f;
    Vec3 offset{0};  // in the bone's frame
    void describe(Fields& f) {
      f("bone", bone);
      f("radius", radius);
      f("offset", offset);
    }
  };
  std::vector<Limb> limbs;
  std::vector<Ball> balls;
  // With no limbs listed: a limb from every bone under rootBone to each of its children.
  Ref<SceneObject> rootBone;
  float limbRadius = 0.08f;

  void describe(Fields& f) override;
  void collect(FrameBuilder& builder) override;
  Vec3 center() const override;
  // The figure as capsules between its bones' current world positions (limbs, then balls).
  void capsules(std::vector<CapsuleInstance>& out) const;
  // The figure's geometry in world space, as the last rebuild() made it from the capsules.
  const MeshData& geometry() const { return geometry_; }
  void rebuild();

 private:
  MeshData geometry_;
};

class Outline : public Component {
  KM_COMPONENT(Outline)
 public:
  Color color{1.0f, 1.0f, 1.0f, 1};
  float width = 4;  // pixels at a 800-pixel-high view
  // Drawn at every quality tier. Outlines that only dress the picture (a toon rim on every
  // figure) are left out where each fragment costs CPU time.
  bool essential = false;

  bool highlighted() const { return highlighted_; }
  void setHighlighted(bool on) { highlighted_ = on; }
  // Drawn now: the flag is set and the component is enabled on an active object.
  bool visible() const { return highlighted_ && isActiveAndEnabled(); }

  void describe(Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;

 private:
  bool highlighted_ = false;
};

class Light : public Component {
  KM_COMPONENT(Light)
 public:
  Color color{1.0f, 0.97f, 0.92f};
  float intensity = 1;
  bool shadows = true;
  float shadowStrength = 0.45f;
  void describe(Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;
};

}  // namespace engine
