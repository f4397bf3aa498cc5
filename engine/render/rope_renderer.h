// The rope's extruded renderer: a tube along a line of points with the cross-section of a
// RopeSection asset ("DefaultRopeSection" unless told otherwise), rebuilt every frame.
//
// The points come from the point source when one is set (a rope simulation), else from
// `points` in world space.
//
// The look of a thrown rope: `strands` braided strands (1: a plain tube) with a knot at each end
// (`knots`). A rope shown with `slackDepth` above 0 lands sagging by that fraction of its length,
// holds the sag for `slackHold` scaled seconds, then snaps taut and wobbles about the straight
// line, the wobble dying out (restartLook() begins this again). As the rope shortens it draws
// thinner and its braid tighter, down to `minTightness` of its width when it first showed.
#pragma once

#include <functional>
#include <vector>

#include "engine/core/fields.h"
#include "engine/core/resources.h"
#include "engine/render/renderer.h"

namespace engine {

// A closed ring of 2D points around the origin, in units of the rope's radius.
class RopeSection : public Asset {
  KM_ASSET(RopeSection)
 public:
  std::vector<Vec2> vertices;
  int segments = 8;  // with no vertices: a circle of this many
  void describe(Fields& f) override {
    f("vertices", vertices);
    f("segments", segments);
  }
  void loaded() override;
  static std::shared_ptr<RopeSection> circle(int segments);
};

class RopeExtrudedRenderer : public Renderer {
  KM_COMPONENT(RopeExtrudedRenderer)
 public:
  std::shared_ptr<RopeSection> section;  // none: "DefaultRopeSection" of the resource store
  float thickness = 0.06f;               // radius
  std::vector<Vec3> points;              // world space, used when no source is set
  // Gives the points to draw (world space); nullptr: use `points`.
  std::function<const std::vector<Vec3>*()> pointSource;
  int strands = 1;
  float braidTurns = 1.5f;    // turns of the braid per unit of length, at full width
  bool knots = false;
  float knotSize = 1.8f;      // knot radius, times the rope's
  float slackDepth = 0;       // sag on landing, a fraction of the length
  float slackHold = 0.1f;     // scaled seconds the sag is held
  float snapFrequency = 2.6f; // wobbles a second once it snaps
  float snapDamping = 7;      // how fast the wobble dies (per second)
  float minTightness = 0.6f;

  void describe(Fields& f) override;
  void whenCreated() override;
  void everyFrame() override;
  void collect(FrameBuilder& builder) override;
  Vec3 center() const override;
  const std::vector<Vec3>& currentPoints() const;
  const MeshData& geometry() const { return mesh_.data; }

  // Lands sagging again: the look's clock and its starting length start afresh.
  void restartLook();
  float lookAge() const { return age_; }
  // The sag at `age` seconds of the look, as a fraction of the starting length (below zero:
  // bowed up, past straight).
  float sagAt(float age) const;
  // Width factor of a rope now `length` long that started `startLength` long.
  float tightnessAt(float length, float startLength) const;
  // The points as drawn now: the current points with the sag of this moment.
  std::vector<Vec3> drawnPoints() const;

 private:
  DynamicMesh mesh_;
  float age_ = 0;
  float startLength_ = -1;  // measured the first time there are points
};

}  // namespace engine
