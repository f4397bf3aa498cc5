// The rope's extruded renderer: a tube along a line of points with the cross-section of a
// RopeSection asset ("DefaultRopeSection" unless told otherwise), rebuilt every frame.
//
// The points come from the point source when one is set (a rope simulation), else from
// `points` in world space.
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

  void describe(Fields& f) override;
  void whenCreated() override;
  void collect(FrameBuilder& builder) override;
  Vec3 center() const override;
  const std::vector<Vec3>& currentPoints() const;
  const MeshData& geometry() const { return mesh_.data; }

 private:
  DynamicMesh mesh_;
};

}  // namespace engine
