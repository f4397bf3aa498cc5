// Rope blueprints, ropes, cursors, attachments and the solver, stepped inside the physics
// steps by the rope system.
#include "engine/packages/rope/rope.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene_object.h"
#include "engine/physics/physics.h"

namespace engine {

// Keeps the live ropes and steps them with the physics.
class RopeSystem : public System, public PhysicsStepListener {
 public:
  // Hooks the system into the physics steps; without this neither step callback below would be
  // called.
  explicit RopeSystem(PhysicsWorld& physics) { physics.addStepListener(this); }
  void add(Rope* r) {
    if (std::find(ropes_.begin(), ropes_.end(), r) == ropes_.end()) ropes_.push_back(r);
  }
  void remove(Rope* r) { ropes_.erase(std::remove(ropes_.begin(), ropes_.end(), r), ropes_.end()); }
  void beforePhysicsStep(float dt) override {
    // Walks a copy, so a change to ropes_ during the loop does not upset the iteration. A rope
    // without an active solver is passed over and stays still.
    for (Rope* r : std::vector<Rope*>(ropes_))
      if (RopeSolver* s = r->solver()) r->beforeStep(*s, dt);
  }
  void afterPhysicsStep(float dt) override {
    for (Rope* r : std::vector<Rope*>(ropes_))
      if (RopeSolver* s = r->solver()) r->afterStep(*s, dt);
  }

 private:
  std::vector<Rope*> ropes_;
};

namespace {

Vec3 bezier(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t) {
  float u = 1 - t;
  return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

constexpr int kMaxParticles = 512;

}  // namespace

// ---- blueprint

void RopeControlPoint::describe(Fields& f) {
  f("name", name);
  f("position", position);
  f("inTangent", inTangent);
  f("outTangent", outTangent);
  f("normal", normal);
  f("mass", mass);
  f("rotationalMass", rotationalMass);
  f("thickness", thickness);
  f("filter", filter);
  f("color", color);
}

// Saving writes the published points, so edits in progress are left out. Reading fills both lists,
// which makes loaded points count as published, but the particles still have to come from
// generate().
void RopeBlueprint::describe(Fields& f) {
  f("thickness", thickness);
  f("resolution", resolution);
  if (f.reading()) {
    f("controlPoints", editing_);
    points_ = editing_;
  } else {
    f("controlPoints", points_);
  }
}

void RopeBlueprint::addControlPoint(const RopeControlPoint& p) { editing_.push_back(p); }

void RopeBlueprint::addControlPoint(const Vec3& position, const Vec3& inTangent, const Vec3& outTangent,
                                    const Vec3& normal, float mass, float rotationalMass, float thick,
                                    std::uint32_t filter, const Color& color, const std::string& pointName) {
  RopeControlPoint p;
  p.name = pointName;
  p.position = position;
  p.inTangent = inTangent;
  p.outTangent = outTangent;
  p.normal = normal;
  p.mass = mass;
  p.rotationalMass = rotationalMass;
  p.thickness = thick;
  p.filter = filter;
  p.color = color;
  editing_.push_back(p);
}

// Touches the editing list alone; published points and particles stay until publishChanges() and
// generate() run.
void RopeBlueprint::clearControlPoints() { editing_.clear(); }

std::shared_ptr<RopeBlueprint> RopeBlueprint::straight(const Vec3& start, const Vec3& end) {
  Vec3 d = end - start;
  float len = glm::length(d);
  Vec3 t = len > 0.00001f ? d / len : Vec3(0);
  auto bp = std::make_shared<RopeBlueprint>();
  bp->addControlPoint(start, -t, t, axis::up, 0.1f, 0.1f, 1, 0xFFFF0001u, Color::white(), "start");
  bp->addControlPoint(end, -t, t, axis::up, 0.1f, 0.1f, 1, 0xFFFF0001u, Color::white(), "end");
  // Has to come before generate(), which reads the published list, still empty at this point.
  bp->publishChanges();
  bp->generate();
  return bp;
}

void RopeBlueprint::publishChanges() { points_ = editing_; }

const ParticleGroup* RopeBlueprint::group(int index) const {
  if (index < 0 || index >= int(groups_.size())) return nullptr;
  return &groups_[std::size_t(index)];
}

// Turns the published points into evenly spaced particles along Bezier curves. The revision goes
// up even when no point is usable, which is how ropes notice the change and lay themselves out
// again. Points with a non-finite position or tangent are dropped before numbering, so group
// indices count the kept points. As an example, two points joined by a curve 2.1 long at
// resolution 4 give ceil(8.4) = 9 intervals, particles 0 to 9 and groups at particles 0 and 9.
void RopeBlueprint::generate() {
  positions_.clear();
  invMasses_.clear();
  radii_.clear();
  colors_.clear();
  groups_.clear();
  restLength_ = 0;
  generated_ = true;
  ++revision_;
  auto pointOk = [](const RopeControlPoint& p) { return finite(p.position) && finite(p.inTangent) && finite(p.outTangent); };
  std::vector<RopeControlPoint> pts;
  for (const auto& p : points_)
    if (pointOk(p)) pts.push_back(p);
  if (pts.empty()) return;
  float perUnit = resolution > 0 && std::isfinite(resolution) ? resolution : 4.f;
  auto addParticle = [&](const Vec3& pos, float mass, float thick, const Color& c) {
    positions_.push_back(pos);
    // A mass that is zero, negative or not finite counts as 0.1, giving the inverse 10.
    invMasses_.push_back(mass > 0 && std::isfinite(mass) ? 1.f / mass : 10.f);
    radii_.push_back(std::max(0.f, thickness * thick));
    colors_.push_back(c);
  };
  auto startGroup = [&](const RopeControlPoint& p) {
    ParticleGroup g;
    g.name = p.name;
    g.index = int(groups_.size());
    // Refers to the particle added last, so startGroup() has to follow the addParticle() of its
    // control point directly.
    g.particleIndices.push_back(int(positions_.size()) - 1);
    groups_.push_back(std::move(g));
  };
  addParticle(pts[0].position, pts[0].mass, pts[0].thickness, pts[0].color);
  startGroup(pts[0]);
  int budget = kMaxParticles - 1;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const auto& a = pts[i];
    const auto& b = pts[i + 1];
    Vec3 p0 = a.position, p1 = a.position + a.outTangent, p2 = b.position + b.inTangent, p3 = b.position;
    // Arc length by samples, so that particles come evenly spaced whatever the handles.
    constexpr int kSamples = 64;
    std::vector<Vec3> samples(kSamples + 1);
    std::vector<float> acc(kSamples + 1, 0.f);
    for (int s = 0; s <= kSamples; ++s) {
      samples[std::size_t(s)] = bezier(p0, p1, p2, p3, float(s) / kSamples);
      if (s > 0) acc[std::size_t(s)] = acc[std::size_t(s - 1)] + glm::length(samples[std::size_t(s)] - samples[std::size_t(s - 1)]);
    }
    float len = acc.back();
    int remainingSegments = int(pts.size() - 2 - i);
    // Holds back one interval for each later segment. With three points the budget is 511, so the
    // first segment may take at most 510 and one is left for the second. The lower bound of 1
    // gives even coincident points a particle each.
    int intervals = std::clamp(int(std::ceil(len * perUnit)), 1, std::max(1, budget - remainingSegments));
    budget -= intervals;
    std::size_t s = 0;
    for (int k = 1; k <= intervals; ++k) {
      float target = len * float(k) / float(intervals);
      Vec3 pos = p3;
      if (k < intervals) {
        while (s + 1 < acc.size() && acc[s + 1] < target) ++s;
        // Blends between the two samples around the target; s need not go back, because the
        // targets grow with k. With acc values 0.5 and 0.75 around a target of 0.6875, t is 0.75.
        float span = acc[s + 1] - acc[s];
        float t = span > 0 ? (target - acc[s]) / span : 0.f;
        pos = glm::mix(samples[s], samples[s + 1], t);
      }
      float f = float(k) / float(intervals);
      Color c(glm::mix(a.color.r, b.color.r, f), glm::mix(a.color.g, b.color.g, f), glm::mix(a.color.b, b.color.b, f),
              glm::mix(a.color.a, b.color.a, f));
      addParticle(pos, glm::mix(a.mass, b.mass, f), glm::mix(a.thickness, b.thickness, f), c);
      restLength_ += glm::length(positions_.back() - positions_[positions_.size() - 2]);
    }
    startGroup(b);
  }
}

// ---- attachment

void ParticleAttachment::describe(Fields& f) {
  f("attachmentType", type_);
  f("target", target_);
  f("particleGroup", group_);
}

// Takes effect at the next bindAttachments(), which sees the changed target and measures the
// offsets anew.
void ParticleAttachment::setTarget(SceneObject* target) { target_ = target; }

void ParticleAttachment::setParticleGroup(int groupIndex) { group_ = groupIndex; }

// ---- rope

void Rope::describe(Fields& f) {
  f("blueprint", blueprint_);
  if (f.reading() && blueprint_) setBlueprint(blueprint_);
}

void Rope::whenEnabled() {
  system_ = world().system<RopeSystem>();
  if (!system_) {
    Log::warning(format("Rope on '%s': the rope system is not installed; the rope stays still", name().c_str()),
                 &object());
    return;
  }
  system_->add(this);
}

void Rope::whenDisabled() {
  if (system_) system_->remove(this);
  system_ = nullptr;
}

void Rope::setBlueprint(std::shared_ptr<RopeBlueprint> bp) {
  blueprint_ = std::move(bp);
  if (blueprint_ && !blueprint_->generated()) blueprint_->generate();
  resetParticles();
  if (!blueprint_) return;
  if (particleCount() < 2)
    Log::warning(format("Rope on '%s': its blueprint has no particles to simulate", name().c_str()), &object());
  else if (restLength_ < 1e-5f)
    Log::warning(format("Rope on '%s': its ends coincide, so the rope has no length", name().c_str()), &object());
}

// Lays the particles out in world space, at rest and unpinned, from the blueprint's local
// positions. The rest length is measured after the transform, so any scaling it applies counts. A
// length given to setRestLength() is lost here, which is why beforeStep() saves it around its own
// call.
void Rope::resetParticles() {
  laidOutSinceSimulated_ = true;
  positions_.clear();
  velocities_.clear();
  invMasses_.clear();
  pinned_.clear();
  restLength_ = 0;
  if (!blueprint_) return;
  blueprintRevision_ = blueprint_->revision();
  const Transform& t = transform();
  for (const Vec3& p : blueprint_->restPositions()) positions_.push_back(t.transformPoint(p));
  velocities_.assign(positions_.size(), Vec3(0));
  invMasses_ = blueprint_->invMasses();
  pinned_.assign(positions_.size(), 0);
  for (std::size_t i = 1; i < positions_.size(); ++i) restLength_ += glm::length(positions_[i] - positions_[i - 1]);
}

float Rope::calculateLength() const {
  float len = 0;
  for (std::size_t i = 1; i < positions_.size(); ++i) len += glm::length(positions_[i] - positions_[i - 1]);
  return len;
}

// Moves no particle and keeps their number: the new length is shared out among the same segments
// at the next step. A negative length becomes 0.
void Rope::setRestLength(float length) {
  if (!std::isfinite(length)) {
    Log::warning(format("Rope on '%s': rest length %g is not a number; kept %g", name().c_str(), length, restLength_),
                 &object());
    return;
  }
  restLength_ = std::max(0.f, length);
}

// The nearest active solver wins, starting at the rope's own object; a disabled one is passed over
// and the search goes on upwards.
RopeSolver* Rope::solver() const {
  for (const Transform* t = &transform(); t; t = t->parent())
    if (auto* s = t->object().getComponent<RopeSolver>(); s && s->isActiveAndEnabled()) return s;
  return nullptr;
}

// Acts as the guard for its callers: an attachment in the list has a target and an existing group,
// so they use both without checking.
std::vector<ParticleAttachment*> Rope::liveAttachments() const {
  std::vector<ParticleAttachment*> out;
  if (!blueprint_) return out;
  for (auto* a : object().getComponents<ParticleAttachment>()) {
    if (!a->isActiveAndEnabled() || !a->target_ || !blueprint_->group(a->group_)) continue;
    out.push_back(a);
  }
  return out;
}

// Records where each attached particle sits in its target's local space, so that binding does not
// make it jump. A particle at x 2.5 bound to an unrotated, unscaled target at x 2 gets the offset
// 0.5 and follows to 5.5 when the target moves to 5. Offsets are measured again when the target,
// group, revision or particle number differs; measuring at every step would let particles slide
// off their targets.
void Rope::bindAttachments() {
  for (auto* a : liveAttachments()) {
    SceneObject* target = a->target_.get();
    if (a->boundTarget_ == target && a->boundGroup_ == a->group_ && a->boundRevision_ == blueprintRevision_ &&
        a->offsets_.size() == blueprint_->group(a->group_)->particleIndices.size())
      continue;
    a->offsets_.clear();
    for (int i : blueprint_->group(a->group_)->particleIndices)
      a->offsets_.push_back(i >= 0 && i < particleCount() ? target->transform().inverseTransformPoint(positions_[std::size_t(i)])
                                                           : Vec3(0));
    a->boundTarget_ = target;
    a->boundGroup_ = a->group_;
    a->boundRevision_ = blueprintRevision_;
  }
}

// A dynamic attachment pulls the nearest simulated dynamic body at or above its target (a
// kinematic body in between moves with it anyway).
Rigidbody* Rope::pulledBody(const ParticleAttachment& a) {
  if (a.type_ != AttachmentType::Dynamic) return nullptr;
  for (Transform* t = &a.target_->transform(); t; t = t->parent())
    if (auto* b = t->object().getComponent<Rigidbody>(); b && b->inSimulation() && !b->isKinematic()) return b;
  return nullptr;
}

// Tension: neighbouring attachments may be at most their share of the rest length apart.
void Rope::beforeStep(const RopeSolver& solver, float dt) {
  if (blueprint_ && blueprint_->revision() != blueprintRevision_) resetParticles();
  if (laidOutSinceSimulated_) {
    // First step since the blueprint came: lay the particles out where the rope object is
    // now (it may have been placed after the blueprint), keeping any rest length set since.
    laidOutSinceSimulated_ = false;
    float rest = restLength_;
    resetParticles();
    // resetParticles() raised the flag again; left set, it would have the rope laid out afresh at
    // every step.
    laidOutSinceSimulated_ = false;
    restLength_ = rest;
  }
  if (particleCount() < 2 || !(dt > 0)) return;
  bindAttachments();
  struct End {
    int particle;
    Vec3 anchor;
    Rigidbody* body;
  };
  std::vector<End> ends;
  for (auto* a : liveAttachments()) {
    const auto& idx = blueprint_->group(a->group_)->particleIndices;
    if (idx.empty() || a->offsets_.empty()) continue;
    ends.push_back({idx.front(), a->target_->transform().transformPoint(a->offsets_.front()), pulledBody(*a)});
  }
  if (ends.size() < 2) return;
  // Sorted along the rope, so that the loop below compares attachments that are neighbours on it.
  std::sort(ends.begin(), ends.end(), [](const End& x, const End& y) { return x.particle < y.particle; });
  // The rest length is shared equally by the segments: length 3 over 13 particles is 0.25 each, so
  // ends at particles 4 and 12 may be 2 apart.
  float perSegment = restLength_ / float(particleCount() - 1);
  for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
    const End& a = ends[i];
    const End& b = ends[i + 1];
    if (a.body == b.body) continue;  // both ends on one body (or neither on any): no pull
    float rest = perSegment * float(b.particle - a.particle);
    Vec3 d = b.anchor - a.anchor;
    float dist = glm::length(d);
    if (!(dist > 1e-6f) || dist <= rest) continue;
    Vec3 n = d / dist;
    // An end without a body has inverse mass 0, as if infinitely heavy, so the other end takes the
    // whole pull.
    float wa = a.body ? a.body->inverseEffectiveMass(a.anchor, n) : 0.f;
    float wb = b.body ? b.body->inverseEffectiveMass(b.anchor, n) : 0.f;
    if (!(wa + wb > 0)) continue;
    Vec3 va = a.body ? a.body->pointVelocity(a.anchor) : Vec3(0);
    Vec3 vb = b.body ? b.body->pointVelocity(b.anchor) : Vec3(0);
    float separating = glm::dot(vb - va, n);
    float stiffness = std::clamp(solver.stiffness, 0.f, 1.f);
    // Negative means closing in. With stiffness 0.5, dist 2.5, rest 2 and dt 0.02 the excess asks
    // for 12.5, and a maxPullSpeed of 5 limits that to -5.
    float wanted = -std::min(stiffness * (dist - rest) / dt, std::max(0.f, solver.maxPullSpeed));
    // The ends already close in fast enough; going on would give a negative lambda and push them
    // apart.
    if (separating <= wanted) continue;
    // The impulse that brings the separating speed to wanted: from 1 to -5 with wa 1 and wb 0.5 it
    // is 6 / 1.5 = 4, which changes the speed by 4 at a and by 2 at b.
    float lambda = (separating - wanted) / (wa + wb);
    if (a.body) a.body->applyImpulseNow(n * lambda, a.anchor);
    if (b.body) b.body->applyImpulseNow(-n * lambda, b.anchor);
  }
}

// The bodies the rope pulls move no faster than maxPullSpeed: a light tied body squeezed
// between heavy ones, or dragged into them, can come out of a step at many times the pull's
// speed, and would fly off as far as the rope lets it. Then the visible rope: particles under
// gravity, held by their distance constraints, the attached ones pinned to their (just moved)
// targets.
void Rope::afterStep(const RopeSolver& solver, float dt) {
  std::size_t n = positions_.size();
  if (n == 0 || !(dt > 0)) return;
  if (blueprint_ && blueprint_->revision() != blueprintRevision_) resetParticles();
  float fastest = std::max(0.f, solver.maxPullSpeed);
  const std::vector<ParticleAttachment*> live = liveAttachments();
  for (auto* a : live)
    if (Rigidbody* rb = pulledBody(*a)) {
      Vec3 v = rb->velocity();
      float speed = glm::length(v);
      if (speed > fastest) rb->setVelocity(v * (fastest / speed));
    }
  bindAttachments();
  std::fill(pinned_.begin(), pinned_.end(), 0);
  scratch_.resize(n);
  // Damping is a share lost per step, not per second, so its effect depends on the step length.
  float keep = 1.f - std::clamp(solver.damping, 0.f, 1.f);
  for (std::size_t i = 0; i < n; ++i) {
    velocities_[i] = (velocities_[i] + solver.gravity * dt) * keep;
    // Predictions go to scratch_, while positions_ keeps the old places until the end, where the
    // velocity is worked out from the difference.
    scratch_[i] = positions_[i] + velocities_[i] * dt;
  }
  for (auto* a : live) {
    const auto& idx = blueprint_->group(a->group_)->particleIndices;
    const Transform& t = a->target_->transform();
    for (std::size_t k = 0; k < idx.size() && k < a->offsets_.size(); ++k) {
      auto i = std::size_t(idx[k]);
      if (i >= n) continue;
      // Replaces the prediction, so this loop has to follow it. Where two attachments hold the
      // same particle, the later one decides.
      scratch_[i] = t.transformPoint(a->offsets_[k]);
      pinned_[i] = 1;
    }
  }
  if (n >= 2) {
    float rest = restLength_ / float(n - 1);
    int iterations = std::clamp(solver.iterations, 1, 100);
    weights_.resize(n);
    for (std::size_t i = 0; i < n; ++i) weights_[i] = pinned_[i] ? 0.f : invMasses_[i];
    const float* w = weights_.data();
    Vec3* x = scratch_.data();
    // Brings one pair to the rest distance, pushing as well as pulling, each particle moving by
    // its share of the weight. With rest 1, particles at 0 and 1.5 and weights of 10, corr is
    // 0.025 and they end at 0.25 and 1.25; with the first pinned, the second goes to 1 alone. Two
    // pinned particles are left as they are, and so is a pair at one spot, which has no direction.
    auto project = [&](std::size_t i) {
      float wi = w[i], wj = w[i + 1];
      if (wi + wj <= 0) return;
      Vec3 d = x[i + 1] - x[i];
      float len = glm::length(d);
      if (len < 1e-9f) return;
      Vec3 corr = d * ((len - rest) / (len * (wi + wj)));
      x[i] += corr * wi;
      x[i + 1] -= corr * wj;
    };
    // Passes alternate direction, so that neither end of the rope is always solved last.
    for (int it = 0; it < iterations; ++it) {
      if (it % 2 == 0)
        for (std::size_t i = 0; i + 1 < n; ++i) project(i);
      else
        for (std::size_t i = n - 1; i-- > 0;) project(i);
    }
    // Long-range attachments: no particle may be farther from a pinned one than the rope
    // between them is long. A few passes of the constraints above leave a sagging chain
    // stretched under gravity; measured along its particles it would then stay longer than its
    // rest length, and a rope shortened to a fraction of its measured length would stop
    // shortening before it pulls its ends together.
    for (std::size_t a = 0; a < n; ++a) {
      if (!pinned_[a]) continue;
      for (std::size_t i = 0; i < n; ++i) {
        if (pinned_[i]) continue;
        // Counts the segments between the two: with rest 0.25, six segments reach 1.5, so a
        // particle 2 away is drawn in to 1.5 along the same line.
        float reach = rest * float(i > a ? i - a : a - i);
        Vec3 d = scratch_[i] - scratch_[a];
        float len = glm::length(d);
        if (len > reach && len > 1e-9f) scratch_[i] = scratch_[a] + d * (reach / len);
      }
    }
  }
  float inv = 1.f / dt;
  for (std::size_t i = 0; i < n; ++i) {
    // Taken from the distance really moved, so constraint corrections enter the velocity and a
    // pinned particle carries its target's speed. Has to come before the old position is
    // overwritten.
    velocities_[i] = (scratch_[i] - positions_[i]) * inv;
    positions_[i] = scratch_[i];
  }
}

// ---- cursor and solver

void RopeCursor::describe(Fields& f) { f("minLength", minLength); }

// minLength is a floor: at 0.5, a request for 0.2 sets 0.5. A negative minLength counts as 0.
void RopeCursor::changeLength(float newLength) {
  Rope* rope = object().getComponent<Rope>();
  if (!rope) {
    Log::warning(format("RopeCursor on '%s': no Rope on this object", name().c_str()), &object());
    return;
  }
  if (!std::isfinite(newLength)) {
    // Passed on before the floor is applied, because max() would turn minus infinity into the
    // minimum length.
    rope->setRestLength(newLength);  // refused and logged there
    return;
  }
  rope->setRestLength(std::max(newLength, std::max(0.f, minLength)));
}

void RopeSolver::describe(Fields& f) {
  f("gravity", gravity);
  f("iterations", iterations);
  f("damping", damping);
  f("stiffness", stiffness);
  f("maxPullSpeed", maxPullSpeed);
}

// Physics has to be there first, since RopeSystem takes a reference to it. A PhysicsWorld or
// RopeSystem already in the world is reused.
void registerRope(World& world) {
  PhysicsWorld* physics = world.system<PhysicsWorld>();
  if (!physics) {
    registerPhysics(world);
    physics = world.system<PhysicsWorld>();
  }
  if (!world.system<RopeSystem>()) world.addSystem<RopeSystem>(*physics);
  auto& r = world.registry();
  r.add<Rope>();
  r.add<RopeCursor>();
  r.add<ParticleAttachment>();
  r.add<RopeSolver>();
  world.resources().registerType<RopeBlueprint>();
}

}  // namespace engine
