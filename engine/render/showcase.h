// A small scene with every kind of renderer: ground, a light, stick figures skinned over bone
// objects, props, a rope between two figures, a burst and a loop of particles. The render
// benchmark and the screenshot test draw it; it also shows how the pieces fit together.
#pragma once

#include <vector>

#include "engine/core/world.h"

namespace engine {

class Camera;
class SceneObject;
class ParticleSystem;
class RopeExtrudedRenderer;

struct Showcase {
  Camera* camera = nullptr;
  std::vector<SceneObject*> figures;
  RopeExtrudedRenderer* rope = nullptr;
  ParticleSystem* burst = nullptr;
};

// A figure of capsules over a small skeleton (hips, spine, head, arms, legs) at `position`.
SceneObject& buildStickFigure(World& world, const Vec3& position, Color color, float scale = 1);

// The whole scene; `figures` stick figures stand in rows in front of the camera.
Showcase buildShowcase(World& world, int figures = 16);

}  // namespace engine
