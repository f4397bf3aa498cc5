// Renderers, outlines and lights, and the frame builder they fill.
#include "engine/render/renderer.h"

#include <algorithm>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/draw_batches.h"
#include "engine/render/render_system.h"

namespace engine {

// ---- frame builder

MeshId FrameBuilder::meshId(Mesh& mesh) {
  // Zero means no mesh, so a frame can be built and inspected without touching the device.
  if (!uploads) return 0;
  Mesh& drawn = lowDetail && mesh.lowDetail ? *mesh.lowDetail : mesh;
  return drawn.upload(system.device(), system.deviceLink()->generation);
}

MeshId FrameBuilder::meshId(Mesh& mesh, const Mat4& model) {
  if (!uploads) return 0;
  Mesh* drawn = lowDetail && mesh.lowDetail ? mesh.lowDetail.get() : &mesh;
  if (lowDetail && drawn->small) {
    // The farthest reach from the mesh's origin on each axis, not half the box: bounds from -0.2
    // to 0.5 give 0.5. That suits a mesh whose origin is off centre, since the size is measured
    // around the model's translation.
    Vec3 half = glm::max(glm::abs(drawn->boundsMax), glm::abs(drawn->boundsMin));
    // The lengths of the first three columns are the axis scales, which rotation does not change.
    // Taking the largest keeps an unevenly scaled mesh from being judged too small.
    float scale = std::max(glm::length(Vec3(model[0])), std::max(glm::length(Vec3(model[1])), glm::length(Vec3(model[2]))));
    ScreenSize screen(frame.projection, frame.projection * frame.view, frame.viewport.w);
    if (screen.pixels(Vec3(model[3]), std::max(half.x, std::max(half.y, half.z)) * scale) <= drawn->smallPixels)
      drawn = drawn->small.get();
  }
  return drawn->upload(system.device(), system.deviceLink()->generation);
}

TextureId FrameBuilder::textureFor(const Material& material) {
  if (!uploads || material.texture.empty()) return 0;
  return system.texture(material.texture);
}

// Without a material the item keeps the DrawItem defaults: white, toon shaded and opaque.
DrawItem FrameBuilder::itemFor(const Material* material, MeshId mesh, const Mat4& model) const {
  DrawItem item;
  item.mesh = mesh;
  item.model = model;
  if (material) {
    item.color = material->mainColor();
    item.shading = material->shading();
    // Water and particles count as transparent whatever their alpha. The limit just below 1 keeps
    // a colour with a slight rounding error among the opaque items; an alpha of 0.5 goes to the
    // sorted ones.
    item.transparent = item.shading == Shading::water || isParticleShading(item.shading) ||
                       item.color.a < 0.999f;
    if (material->hasColor("_DeepColor")) item.secondColor = material->getColor("_DeepColor");
    if (uploads && !material->texture.empty()) item.texture = system.texture(material->texture);
  }
  return item;
}

// ---- dynamic meshes

DynamicMesh::~DynamicMesh() {
  // The id means something only on the device that issued it. If the system is gone, its device
  // pointer is cleared or the generation differs, the copy is left alone, because the id could be
  // invalid or belong to another mesh.
  if (auto link = link_.lock(); link && link->device && link->generation == generation_ && id_)
    link->device->destroyMesh(id_);
}

// Creates a device mesh on first use or when the link or generation has changed, and otherwise
// rewrites the existing one. `data` is sent on each call, changed or not.
MeshId DynamicMesh::upload(FrameBuilder& builder) {
  if (!builder.uploads) return 0;
  const auto& link = builder.system.deviceLink();
  if (id_ == 0 || link_.lock() != link || generation_ != link->generation) {
    id_ = link->device->createMesh(data, true);
    link_ = link;
    generation_ = link->generation;
  } else {
    link->device->updateMesh(id_, data);
  }
  return id_;
}

// ---- renderer base

void Renderer::describe(Fields& f) {
  f("material", material_);
  f("castShadows", castShadows);
  f("receiveShadows", receiveShadows);
}

void Renderer::whenEnabled() {
  // A world may have no render system; the component is then simply not listed. The list holds
  // plain pointers, so whenDisabled must take this one out before the object dies.
  if (auto* rs = RenderSystem::of(world())) rs->add(*this);
}

void Renderer::whenDisabled() {
  if (auto* rs = RenderSystem::of(world())) rs->remove(*this);
}

Vec3 Renderer::center() const { return transform().position(); }

// ---- mesh renderer

void MeshRenderer::describe(Fields& f) {
  // The base call is what keeps the material and shadow flags among the fields; an override
  // without it would drop them.
  Renderer::describe(f);
  f("mesh", mesh);
}

void MeshRenderer::collect(FrameBuilder& b) {
  if (!mesh || mesh->data.indices.empty()) return;
  Mat4 model = transform().localToWorld();
  DrawItem item = b.itemFor(material_.get(), b.meshId(*mesh, model), model);
  item.castShadows = castShadows;
  item.receiveShadows = receiveShadows;
  b.frame.items.push_back(item);
}

// ---- figures over bones

void SkinnedMeshRenderer::describe(Fields& f) {
  Renderer::describe(f);
  f("limbs", limbs);
  f("balls", balls);
  f("rootBone", rootBone);
  f("limbRadius", limbRadius);
}

namespace {
// Adds one capsule per active child, then goes on below it: a chain hip, knee, foot gives two. An
// inactive child cuts off its whole branch, and a bone without children adds none.
void limbsBelow(Transform& bone, float radius, std::vector<CapsuleInstance>& out) {
  Vec3 from = bone.position();
  for (Transform* child : bone.children()) {
    if (!child->object().activeSelf()) continue;
    out.push_back({from, radius, child->position(), 0});
    limbsBelow(*child, radius, out);
  }
}
}  // namespace

void SkinnedMeshRenderer::capsules(std::vector<CapsuleInstance>& out) const {
  out.clear();
  // Radii are given at scale 1: a scaled body is thicker as well as taller.
  Vec3 s = glm::abs(transform().lossyScale());
  // A capsule has a single radius, so uneven scale uses the largest axis: at (1, 2, 1) a radius of
  // 0.08 becomes 0.16. End points are already world positions and must not be scaled again.
  float k = std::max(s.x, std::max(s.y, s.z));
  // Listing even one limb turns off the walk from rootBone. Balls are added either way.
  if (limbs.empty() && rootBone) limbsBelow(rootBone->transform(), limbRadius * k, out);
  for (const Limb& l : limbs)
    if (l.from && l.to) out.push_back({l.from->transform().position(), l.radius * k, l.to->transform().position(), 0});
  for (const Ball& ball : balls)
    if (ball.bone) {
      // The offset follows the bone's rotation and scale. Equal end points make the capsule a
      // ball, and detail 1 marks it as one.
      Vec3 c = ball.bone->transform().transformPoint(ball.offset);
      out.push_back({c, ball.radius * k, c, 1});
    }
}

// Makes plain triangles from the same capsules that collect() sends. Drawing does not use them, so
// geometry() stays as it was until this is called again.
void SkinnedMeshRenderer::rebuild() {
  std::vector<CapsuleInstance> parts;
  capsules(parts);
  geometry_.clear();
  for (const CapsuleInstance& c : parts) {
    if (c.detail > 0.5f) shapes::appendSphere(geometry_, c.a, c.radius, Color::white(), 16, 10);
    else shapes::appendCapsule(geometry_, c.a, c.b, c.radius, Color::white(), 12, 6);
  }
}

void SkinnedMeshRenderer::collect(FrameBuilder& b) {
  // Capsules are in world space, so the item takes no mesh and an identity matrix.
  DrawItem item = b.itemFor(material_.get(), 0, Mat4(1));
  capsules(item.capsules);
  if (item.capsules.empty()) return;
  item.castShadows = castShadows;
  item.receiveShadows = receiveShadows;
  b.frame.items.push_back(std::move(item));
}

// Prefers the bones to the figure's own transform, because a body can move by its bones while its
// object stays put. Sorting depth is taken from this point.
Vec3 SkinnedMeshRenderer::center() const {
  if (rootBone) return rootBone->transform().position();
  for (const Limb& l : limbs)
    if (l.from) return l.from->transform().position();
  return transform().position();
}

// ---- outline

void Outline::describe(Fields& f) {
  f("highlighted", highlighted_);
  f("color", color);
  f("width", width);
  f("essential", essential);
}

void Outline::whenEnabled() {
  // Listed whether highlighted or not. buildFrame asks visible() for each frame, so changing the
  // flag needs no new registration.
  if (auto* rs = RenderSystem::of(world())) rs->add(*this);
}

void Outline::whenDisabled() {
  if (auto* rs = RenderSystem::of(world())) rs->remove(*this);
}

// ---- light

void Light::describe(Fields& f) {
  f("color", color);
  f("intensity", intensity);
  f("shadows", shadows);
  f("shadowStrength", shadowStrength);
}

void Light::whenEnabled() {
  // The frame takes the first light in the list, so a light enabled later has no effect until
  // those before it are disabled.
  if (auto* rs = RenderSystem::of(world())) rs->add(*this);
}

void Light::whenDisabled() {
  if (auto* rs = RenderSystem::of(world())) rs->remove(*this);
}

}  // namespace engine
