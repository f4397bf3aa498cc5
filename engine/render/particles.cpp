// Particle simulation and the camera-facing sprites drawn for it.
#include "engine/render/particles.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"

namespace engine {

void ParticleSystem::describe(Fields& f) {
  Renderer::describe(f);
  f("loop", loop);
  f("playOnAwake", playOnAwake);
  f("deactivateWhenDone", deactivateWhenDone);
  f("duration", duration);
  f("startColor", startColor);
  f("startLifetime", startLifetime);
  f("lifetimeRandomness", lifetimeRandomness);
  f("startSpeed", startSpeed);
  f("startSize", startSize);
  f("endSizeFactor", endSizeFactor);
  f("gravity", gravity);
  f("drag", drag);
  f("burstCount", burstCount);
  f("emissionRate", emissionRate);
  f("shapeRadius", shapeRadius);
  f("coneAngle", coneAngle);
  f("shape", shape);
  f("flat", flat);
  f("ringSprites", ringSprites);
  f("maxParticles", maxParticles);
}

void ParticleSystem::whenEnabled() {
  Renderer::whenEnabled();
  random_.seed(instanceId() * 0x9e3779b97f4a7c15ull + 1);
  if (playOnAwake) play();
}

void ParticleSystem::whenDisabled() {
  Renderer::whenDisabled();
  // Switched off: nothing lingers for the next time it is switched on.
  particles_.clear();
  emitting_ = false;
  played_ = false;
}

void ParticleSystem::play() {
  for (ParticleSystem* p : object().getComponentsInChildren<ParticleSystem>()) {
    p->pauseEveryFrame(false);
    p->particles_.clear();
    p->emitting_ = true;
    p->played_ = true;
    p->emitDebt_ = 0;
    if (!p->loop) {
      p->emit(p->burstCount);
      p->emitting_ = false;
    }
  }
}

void ParticleSystem::stop() {
  // Nothing to stop on an object without objects below it whose effects are all idle: a looped
  // effect is told to stop every frame while its owner walks.
  if (transform().children().empty()) {
    bool emitting = false;
    for (const auto& c : object().components())
      if (auto* p = componentAs<ParticleSystem>(c.get()); p && p->emitting_) {
        emitting = true;
        break;
      }
    if (!emitting) return;
  }
  for (ParticleSystem* p : object().getComponentsInChildren<ParticleSystem>()) p->emitting_ = false;
}

void ParticleSystem::clear() { particles_.clear(); }

bool ParticleSystem::isPlaying() const { return emitting_ || !particles_.empty(); }

bool ParticleSystem::groupAlive() const {
  for (ParticleSystem* p : object().getComponentsInChildren<ParticleSystem>())
    if (p->isPlaying()) return true;
  return false;
}

bool ParticleSystem::topOfGroup() const {
  for (Transform* t = transform().parent(); t; t = t->parent())
    if (t->object().getComponent<ParticleSystem>()) return false;
  return true;
}

void ParticleSystem::emit(int count) {
  Vec3 origin = transform().position();
  Quat rot = transform().rotation();
  float cone = glm::radians(glm::clamp(coneAngle, 0.f, 180.f));
  float turn = random_.range(0.f, 6.2831853f);
  for (int i = 0; i < count && int(particles_.size()) < maxParticles; ++i) {
    Vec3 dir;
    if (shape == ParticleShape::ring) {
      // Evenly around the ring, from a random start, each a little off its place.
      float phi = turn + 6.2831853f * (float(i) + random_.range(-0.2f, 0.2f)) / float(std::max(1, count));
      dir = rot * Vec3(std::cos(phi), 0, std::sin(phi));
    } else {
      // A direction within the cone around +y: uniform over the cap's area.
      float cosMax = std::cos(cone);
      float z = 1.f - random_.value() * (1.f - cosMax);
      float s = std::sqrt(std::max(0.f, 1.f - z * z));
      float phi = random_.range(0.f, 6.2831853f);
      dir = rot * Vec3(s * std::cos(phi), z, s * std::sin(phi));
    }
    Particle p;
    p.position = origin + random_.insideUnitSphere() * shapeRadius;
    p.velocity = dir * startSpeed * random_.range(0.6f, 1.f);
    p.color = startColor;
    p.lifetime = std::max(0.01f, startLifetime * (1.f - lifetimeRandomness * random_.value()));
    particles_.push_back(p);
  }
}

void ParticleSystem::simulate(float dt) {
  if (dt <= 0) return;
  if (emitting_ && loop) {
    emitDebt_ += emissionRate * dt;
    int n = int(emitDebt_);
    emitDebt_ -= float(n);
    emit(n);
  }
  const Vec3 g(0, -9.81f * gravity, 0);
  float keep = std::max(0.f, 1.f - drag * dt);
  for (Particle& p : particles_) {
    p.age += dt;
    p.velocity = (p.velocity + g * dt) * keep;
    p.position += p.velocity * dt;
  }
  particles_.erase(std::remove_if(particles_.begin(), particles_.end(),
                                  [](const Particle& p) { return p.age >= p.lifetime; }),
                   particles_.end());
}

void ParticleSystem::everyFrame() {
  // Idle (nothing emitting, nothing alive, no group to switch off): nothing to step. Most
  // effects are, most of the time: a looped one stopped, a burst not yet played.
  if (!emitting_ && particles_.empty() && !(played_ && !loop && deactivateWhenDone)) {
    pauseEveryFrame(true);  // until it is played again
    return;
  }
  simulate(world().time().deltaTime);
  if (!loop && played_ && deactivateWhenDone && topOfGroup() && !groupAlive()) {
    played_ = false;
    object().setActive(false);
  }
}

float ParticleSystem::sizeAt(float age, float lifetime) const {
  float t = lifetime > 0 ? clamp01(age / lifetime) : 1.f;
  if (endSizeFactor > 1) t = 1.f - (1.f - t) * (1.f - t);  // growing: fast, then slower
  return startSize * (1.f + (endSizeFactor - 1.f) * t);
}

void ParticleSystem::collect(FrameBuilder& b) {
  MeshData& m = mesh_.data;
  m.clear();
  if (particles_.empty()) return;
  Quat camRot = b.camera.transform().rotation();
  Vec3 right = camRot * axis::right, up = camRot * axis::up, normal = camRot * -axis::forward;
  if (flat) {
    Quat own = transform().rotation();
    right = own * axis::right;
    up = own * axis::forward;
    normal = own * axis::up;
  }
  for (const Particle& p : particles_) {
    float t = p.age / p.lifetime;
    float size = sizeAt(p.age, p.lifetime) * 0.5f;
    Color c = p.color;
    c.a *= 1.f - t * t;  // fades out towards the end of life
    auto base = std::uint32_t(m.vertices.size());
    const Vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const Vec2& k : corners)
      m.vertices.push_back({p.position + (right * k.x + up * k.y) * size, normal,
                            {k.x * 0.5f + 0.5f, k.y * 0.5f + 0.5f}, c});
    m.indices.insert(m.indices.end(), {base, base + 3, base + 2, base, base + 2, base + 1});
  }
  DrawItem item = b.itemFor(material_.get(), mesh_.upload(b), Mat4(1));
  item.shading = ringSprites ? Shading::particleRings : Shading::particles;
  item.transparent = true;
  item.castShadows = false;
  item.receiveShadows = false;
  if (!material_) item.color = Color::white();
  b.frame.items.push_back(item);
}

}  // namespace engine
