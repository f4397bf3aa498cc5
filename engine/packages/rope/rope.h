// Rope simulation: blueprints, ropes, cursors, particle attachments and the solver.
//
// A RopeBlueprint is a path of control points; generating it lays particles along the path
// (one every `resolution`-th of a unit, at least one per control point) joined by distance
// constraints, and makes one particle group per control point. A Rope component simulates a
// blueprint while its object lies below an object with a RopeSolver, in every physics step:
//   before the step  each pair of neighbouring attachments is held at most the rope's rest
//                    length between them apart (the rope's tension): the difference is turned
//                    into equal and opposite impulses on the attached rigid bodies at their
//                    anchors (dynamic attachments); static attachments do not pull;
//   after the step   the particles (gravity, damping, distance constraints) are solved with
//                    the attached ones pinned to their targets, which have just moved.
// So the rope pulls its bodies as a line that only resists stretching, and its particles
// follow as the visible rope. With the solver's defaults, two 0.1 kg bodies six units apart,
// tied by a rope set to 11/12 of its length every frame, touch after about 0.4 s at 60 steps
// a second (about 0.2 s of game time in slow motion, one 1/240 s step a frame). The rope's own weight shapes its sag but is not passed
// to the bodies. particlePositions() are in world space, one per particle; their count stays
// fixed once a blueprint is assigned, so a renderer may keep its buffers.
//
// Depends on engine/core and engine/physics. Install with registerRope(world).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/resources.h"
#include "engine/core/world.h"

namespace engine {

class Rope;
class RopeSolver;
class RopeSystem;
class Rigidbody;

struct RopeControlPoint {
  std::string name;
  Vec3 position{0};    // in the rope object's local frame
  Vec3 inTangent{0};   // offsets from the position to the Bezier handles
  Vec3 outTangent{0};
  Vec3 normal{0, 1, 0};
  float mass = 0.1f;
  float rotationalMass = 0.1f;
  float thickness = 1;  // multiplies the blueprint's thickness
  // Collide-with mask in the upper 16 bits, own category bit in the lower 16.
  std::uint32_t filter = 0xFFFF0001u;
  Color color = Color::white();
  void describe(Fields& f);
};

struct ParticleGroup {
  std::string name;
  int index = 0;  // in the blueprint's group list
  std::vector<int> particleIndices;
};

class RopeBlueprint : public Asset {
  KM_ASSET(RopeBlueprint)
 public:
  float thickness = 0.05f;  // particle radius for a control point of thickness 1
  float resolution = 4;     // particles per unit of length along the path

  void describe(Fields& f) override;
  void loaded() override { generate(); }

  // Path editing; changes are seen after publishChanges().
  void addControlPoint(const RopeControlPoint& point);
  void addControlPoint(const Vec3& position, const Vec3& inTangent, const Vec3& outTangent, const Vec3& normal,
                       float mass, float rotationalMass, float thickness, std::uint32_t filter, const Color& color,
                       const std::string& name);
  void clearControlPoints();
  void publishChanges();
  // A generated straight rope from `start` to `end` (in the rope object's frame) with the
  // control points a tie uses: mass 0.1, thickness 1, groups "start" (0) and "end" (1).
  static std::shared_ptr<RopeBlueprint> straight(const Vec3& start, const Vec3& end);
  const std::vector<RopeControlPoint>& controlPoints() const { return points_; }

  // Builds the particles, constraints and groups at once from the published path.
  void generate();
  bool generated() const { return generated_; }

  // Generated data, in the rope object's local frame.
  int particleCount() const { return int(positions_.size()); }
  const std::vector<Vec3>& restPositions() const { return positions_; }
  const std::vector<float>& invMasses() const { return invMasses_; }
  const std::vector<float>& radii() const { return radii_; }
  const std::vector<Color>& colors() const { return colors_; }
  float restLength() const { return restLength_; }
  int groupCount() const { return int(groups_.size()); }
  const ParticleGroup* group(int index) const;
  std::uint64_t revision() const { return revision_; }

 private:
  std::vector<RopeControlPoint> editing_;
  std::vector<RopeControlPoint> points_;
  std::vector<Vec3> positions_;
  std::vector<float> invMasses_;
  std::vector<float> radii_;
  std::vector<Color> colors_;
  std::vector<ParticleGroup> groups_;
  float restLength_ = 0;
  bool generated_ = false;
  std::uint64_t revision_ = 0;
};

enum class AttachmentType { Static, Dynamic };
template <>
struct EnumNames<AttachmentType> {
  static constexpr const char* const list[] = {"static", "dynamic"};
  static constexpr std::span<const char* const> names{list};
};

// Pins a particle group of the rope on the same object to a target object. Static: the
// particles follow the target. Dynamic: the rope also pulls the nearest dynamic rigid body at
// or above the target.
class ParticleAttachment : public Component {
  KM_COMPONENT(ParticleAttachment)
 public:
  void describe(Fields& f) override;

  AttachmentType attachmentType() const { return type_; }
  void setAttachmentType(AttachmentType t) { type_ = t; }
  SceneObject* target() const { return target_.get(); }
  void setTarget(SceneObject* target);
  int particleGroup() const { return group_; }
  void setParticleGroup(const ParticleGroup* group) { setParticleGroup(group ? group->index : -1); }
  void setParticleGroup(int groupIndex);

 private:
  friend class Rope;
  AttachmentType type_ = AttachmentType::Static;
  Ref<SceneObject> target_;
  int group_ = -1;
  // Offsets of the group's particles in the target's frame, taken when the rope binds it.
  std::vector<Vec3> offsets_;
  SceneObject* boundTarget_ = nullptr;
  int boundGroup_ = -1;
  std::uint64_t boundRevision_ = 0;
};

// The simulated rope: give it a blueprint, put it below a solver.
class Rope : public Component {
  KM_COMPONENT(Rope)
 public:
  void describe(Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;

  void setBlueprint(std::shared_ptr<RopeBlueprint> blueprint);
  const std::shared_ptr<RopeBlueprint>& blueprint() const { return blueprint_; }

  // Length along the particles as they are now.
  float calculateLength() const;
  float restLength() const { return restLength_; }
  // The length the constraints aim at; kept at or above a small minimum, finite.
  void setRestLength(float length);

  int particleCount() const { return int(positions_.size()); }
  const std::vector<Vec3>& particlePositions() const { return positions_; }
  const std::vector<Vec3>& particleVelocities() const { return velocities_; }
  // The solver simulating the rope now (nullptr when none is above it).
  RopeSolver* solver() const;
  bool isSimulated() const { return solver() != nullptr; }

  // Particles are laid out again from the blueprint at the rope object's placement.
  void resetParticles();

  // ---- used by the rope system
  void beforeStep(const RopeSolver& solver, float dt);
  void afterStep(const RopeSolver& solver, float dt);

 private:
  void bindAttachments();
  std::vector<ParticleAttachment*> liveAttachments() const;
  static Rigidbody* pulledBody(const ParticleAttachment& attachment);

  std::shared_ptr<RopeBlueprint> blueprint_;
  std::uint64_t blueprintRevision_ = 0;
  float restLength_ = 0;
  std::vector<Vec3> positions_;
  std::vector<Vec3> velocities_;
  std::vector<float> invMasses_;
  std::vector<std::uint8_t> pinned_;
  std::vector<Vec3> scratch_;
  std::vector<float> weights_;  // this step's inverse masses, 0 for pinned particles
  RopeSystem* system_ = nullptr;
  bool laidOutSinceSimulated_ = false;
};

// Changes a rope's rest length (the rope on the same object).
class RopeCursor : public Component {
  KM_COMPONENT(RopeCursor)
 public:
  void describe(Fields& f) override;
  // Sets the rest length of the rope on this object; never below minLength.
  void changeLength(float newLength);
  float minLength = 0.01f;
};

// Ropes below this object are simulated with these settings.
class RopeSolver : public Component {
  KM_COMPONENT(RopeSolver)
 public:
  void describe(Fields& f) override;
  Vec3 gravity{0, -9.81f, 0};
  int iterations = 12;       // particle constraint passes per step
  float damping = 0.02f;     // fraction of particle velocity lost per step
  float stiffness = 0.5f;   // share of the over-stretch the tension removes per step, 0..1
  float maxPullSpeed = 25;   // fastest approach the tension drives between two attachments, and
                             // the fastest a body it pulls may move
};

// Adds the rope system (stepped inside the physics steps) and registers the rope components
// and the RopeBlueprint asset. Needs registerPhysics first.
void registerRope(World& world);

}  // namespace engine
