// The showcase scene.
#include "engine/render/showcase.h"

#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/particles.h"
#include "engine/render/renderer.h"
#include "engine/render/rope_renderer.h"

namespace engine {

namespace {
// Fills a World with a demo scene: camera, sun, coloured props, rows of skinned stick figures, a
// rope hanging between the first two figures and a particle burst. buildShowcase() makes the
// figures before the rope and the highlight, because both look them up in the list. Small helpers
// create each object along with its transform and components. The Showcase returned holds plain
// pointers to what was made in the World and owns nothing.
SceneObject& bone(World& w, const char* name, SceneObject& parent, const Vec3& local) {
  SceneObject& b = w.createObject(name, &parent);
  b.transform().setLocalPosition(local);
  return b;
}

MeshRenderer& prop(World& w, const char* mesh, const Vec3& pos, const Vec3& scale, Color color) {
  SceneObject& o = w.createObject(mesh);
  o.transform().setPosition(pos);
  o.transform().setLocalScale(scale);
  auto& r = o.addComponent<MeshRenderer>();
  // The one string serves as both the object's name and the name of the mesh resource.
  r.mesh = w.resources().load<Mesh>(mesh);
  r.setSharedMaterial(Material::make(color));
  return r;
}
}  // namespace

SceneObject& buildStickFigure(World& w, const Vec3& position, Color color, float scale) {
  SceneObject& root = w.createObject("Stickman");
  root.transform().setPosition(position);
  root.transform().setLocalScale(Vec3(scale));
  SceneObject& body = w.createObject("Body", &root);
  SceneObject& hips = bone(w, "Hips", body, {0, 0.95f, 0});
  SceneObject& chest = bone(w, "Chest", hips, {0, 0.55f, 0});
  SceneObject& neck = bone(w, "Neck", chest, {0, 0.12f, 0});
  SceneObject& head = bone(w, "Head", neck, {0, 0.28f, 0});
  (void)head;
  for (float side : {-1.f, 1.f}) {
    SceneObject& shoulder = bone(w, side < 0 ? "ShoulderL" : "ShoulderR", chest, {0.2f * side, -0.02f, 0});
    SceneObject& elbow = bone(w, "Elbow", shoulder, {0.12f * side, -0.32f, 0.02f});
    bone(w, "Hand", elbow, {0.04f * side, -0.3f, 0.06f});
    SceneObject& hip = bone(w, side < 0 ? "HipL" : "HipR", hips, {0.13f * side, -0.05f, 0});
    SceneObject& knee = bone(w, "Knee", hip, {0.02f * side, -0.42f, 0.03f});
    bone(w, "Foot", knee, {0, -0.4f, -0.03f});
  }
  auto& r = body.addComponent<SkinnedMeshRenderer>();
  r.rootBone = &hips;
  r.limbRadius = 0.085f;
  r.balls.push_back({&neck, 0.2f, Vec3(0, 0.24f, 0)});
  auto mat = Material::make(Color::white());
  // Empties the material's colours first, so that _SColor is set on a clean list.
  mat->colors.clear();
  mat->setColor("_SColor", color);
  r.setSharedMaterial(mat);
  return root;
}

Showcase buildShowcase(World& w, int count) {
  Showcase s;
  SceneObject& camObj = w.createObject("Main Camera");
  camObj.transform().setPosition({0, 9, -13});
  // The second vector repeats the camera position set above; move both together, or the camera
  // stops facing (0, 0, 6).
  camObj.transform().setRotation(lookRotation(Vec3(0, 0, 6) - Vec3(0, 9, -13)));
  s.camera = &camObj.addComponent<Camera>();

  SceneObject& sun = w.createObject("Sun");
  sun.transform().setRotation(euler(50, -30, 0));
  sun.addComponent<Light>();

  prop(w, "Plane", {0, 0, 8}, {20, 1, 20}, Color(0.55f, 0.82f, 0.45f));
  prop(w, "Box", {-5, 0.5f, 12}, {1.6f, 1, 1.6f}, Color(0.95f, 0.68f, 0.3f));
  prop(w, "Box", {5.5f, 0.75f, 14}, {1.5f, 1.5f, 1.5f}, Color(0.93f, 0.6f, 0.28f));
  prop(w, "Cylinder", {-6.5f, 1, 4}, {1, 1, 1}, Color(0.4f, 0.65f, 0.95f));
  prop(w, "Sphere", {6.5f, 0.6f, 3}, {1.2f, 1.2f, 1.2f}, Color(0.98f, 0.85f, 0.3f));

  const Color palette[] = {{0.96f, 0.33f, 0.36f}, {0.29f, 0.63f, 0.98f}, {0.99f, 0.76f, 0.2f},
                           {0.55f, 0.4f, 0.95f},  {0.2f, 0.8f, 0.6f},   {0.98f, 0.5f, 0.8f}};
  int cols = 4;
  for (int i = 0; i < count; ++i) {
    int row = i / cols, col = i % cols;
    // Four to a row, 3 apart, with odd rows shifted by 0.8 so that figures do not line up behind
    // each other. Figure 5 is row 1, column 1: x = -4.5 + 3 + 0.8 = -0.7 and z = 4.7.
    Vec3 p(-4.5f + 3.f * float(col) + (row % 2) * 0.8f, 0, 1.5f + 3.2f * float(row));
    SceneObject& f = buildStickFigure(w, p, palette[i % 6], 0.9f + 0.1f * float(i % 3));
    // The turn away from 180 degrees runs through -50, 0, 50, -25 and 25, then repeats every five
    // figures.
    f.transform().setRotation(euler(0, 180.f + 25.f * float((i * 7) % 5 - 2), 0));
    s.figures.push_back(&f);
  }

  SceneObject& ropeObj = w.createObject("Rope");
  s.rope = &ropeObj.addComponent<RopeExtrudedRenderer>();
  s.rope->setSharedMaterial(Material::make(Color(1.0f, 0.85f, 0.35f)));
  // With fewer than two figures the rope component still exists, but it has no points.
  if (s.figures.size() >= 2) {
    Vec3 a = s.figures[0]->transform().position() + Vec3(0, 1.3f, 0);
    Vec3 b = s.figures[1]->transform().position() + Vec3(0, 1.3f, 0);
    for (int i = 0; i <= 16; ++i) {
      float t = float(i) / 16.f;
      // Seventeen points; the sine is 0 at both ends and 1 at i = 8, so the middle hangs 0.6
      // lower.
      s.rope->points.push_back(glm::mix(a, b, t) + Vec3(0, -0.6f * std::sin(t * 3.14159f), 0));
    }
  }

  // The second figure is highlighted.
  if (s.figures.size() >= 2) s.figures[1]->addComponent<Outline>().setHighlighted(true);

  // Set up switched off: a burst plays when its object is switched on.
  SceneObject& burstObj = w.createObject("Burst");
  burstObj.setActive(false);
  burstObj.transform().setPosition({1.5f, 1.5f, 5});
  s.burst = &burstObj.addComponent<ParticleSystem>();
  s.burst->startColor = Color(1.0f, 0.55f, 0.2f);
  s.burst->burstCount = 60;
  s.burst->startSpeed = 5;
  s.burst->startLifetime = 1.2f;
  s.burst->gravity = 0.6f;
  s.burst->setSharedMaterial(Material::make(Color::white(), "Particles"));
  // Comes last so that the burst starts with all the settings above in place.
  burstObj.setActive(true);
  return s;
}

}  // namespace engine
