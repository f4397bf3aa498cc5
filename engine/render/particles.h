// Particle effects: bursts and loops of round soft sprites, simulated in world space on scaled
// game time (headless runs simulate too; only the drawing is skipped).
//
// A burst (loop false) emits burstCount particles when played and plays by itself when its
// object is switched on (playOnAwake). When it and the effects below it have no live particle
// left, the topmost effect of the group switches its object off (deactivateWhenDone), ready to
// be switched on again. A loop emits emissionRate particles a second until stopped. play() and
// stop() act on the effects below as well. The start colour applies to particles emitted from
// then on.
//
// Shapes: `sphere` sends particles out within a cone around the object's +y; `ring` sends them
// out evenly around it, in the object's x-z plane (a ground ring when the object is upright).
// Sprites face the camera, or lie flat facing the object's +y (`flat`); `ringSprites` draws each
// as a soft ring, so one growing flat sprite is a shockwave. A sprite that grows
// (endSizeFactor above 1) grows fast first and slows towards the end of its life.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/random.h"
#include "engine/render/renderer.h"

namespace engine {

enum class ParticleShape { sphere, ring };
template <>
struct EnumNames<ParticleShape> {
  static constexpr const char* const list[] = {"sphere", "ring"};
  static constexpr std::span<const char* const> names{list};
};

class ParticleSystem : public Renderer {
  KM_COMPONENT(ParticleSystem)

 public:
  struct Particle {
    Vec3 position, velocity;
    Color color;
    float age = 0, lifetime = 1;
  };

 private:
  // What a frame of an idle effect reads, together with the flags below: nothing emitting,
  // nothing alive.
  std::vector<Particle> particles_;
  bool emitting_ = false;
  bool played_ = false;

 public:
  bool loop = false;
  bool playOnAwake = true;
  bool deactivateWhenDone = true;  // bursts only
  float duration = 1;              // loops: seconds of one cycle (emission is continuous)
  Color startColor = Color::white();
  float startLifetime = 1;         // seconds
  float lifetimeRandomness = 0.3f; // each lifetime varies by up to this fraction
  float startSpeed = 4;            // units per second
  float startSize = 0.3f;          // diameter
  float endSizeFactor = 0.2f;      // size at the end of life, times startSize
  float gravity = 1;               // times 9.81 downwards
  float drag = 0.5f;               // fraction of speed lost per second
  int burstCount = 20;
  float emissionRate = 10;         // per second, loops
  float shapeRadius = 0.1f;        // particles start inside a sphere of this radius
  float coneAngle = 180;           // degrees around the object's +y; 180: every direction
  ParticleShape shape = ParticleShape::sphere;
  bool flat = false;               // sprites lie in the object's x-z plane
  bool ringSprites = false;        // each sprite a soft ring
  int maxParticles = 300;

  void describe(Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;
  void everyFrame() override;
  void collect(FrameBuilder& builder) override;

  void play();
  void stop();   // stops emitting; live particles finish
  void clear();  // removes the live particles
  bool isPlaying() const;  // emitting or with live particles (this effect alone)
  bool isEmitting() const { return emitting_; }
  std::size_t particleCount() const { return particles_.size(); }
  void setStartColor(Color c) { startColor = c; }
  // Size of a sprite (diameter) at `age` of its `lifetime`.
  float sizeAt(float age, float lifetime) const;

  // Advances the simulation by `dt` scaled seconds (the frame step does this).
  void simulate(float dt);

  const std::vector<Particle>& particles() const { return particles_; }
  const MeshData& geometry() const { return mesh_.data; }  // as last drawn

 private:
  void emit(int count);
  bool groupAlive() const;
  bool topOfGroup() const;

  float emitDebt_ = 0;
  Random random_{0x9e3779b97f4a7c15ull};
  DynamicMesh mesh_;
};

}  // namespace engine
