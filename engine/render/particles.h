// Particle effects: bursts and loops of round soft sprites, simulated in world space on scaled
// game time (headless runs simulate too; only the drawing is skipped).
//
// A burst (loop false) emits burstCount particles when played and plays by itself when its
// object is switched on (playOnAwake). When it and the effects below it have no live particle
// left, the topmost effect of the group switches its object off (deactivateWhenDone), ready to
// be switched on again. A loop emits emissionRate particles a second until stopped. play() and
// stop() act on the effects below as well. The start colour applies to particles emitted from
// then on.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/random.h"
#include "engine/render/renderer.h"

namespace engine {

class ParticleSystem : public Renderer {
  KM_COMPONENT(ParticleSystem)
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

  // Advances the simulation by `dt` scaled seconds (the frame step does this).
  void simulate(float dt);

 private:
  struct Particle {
    Vec3 position, velocity;
    Color color;
    float age = 0, lifetime = 1;
  };
  void emit(int count);
  bool groupAlive() const;
  bool topOfGroup() const;

  std::vector<Particle> particles_;
  bool emitting_ = false;
  bool played_ = false;
  float emitDebt_ = 0;
  Random random_{0x9e3779b97f4a7c15ull};
  DynamicMesh mesh_;
};

}  // namespace engine
