// The stage reveal's figure: the body of the newly reached stage, in the colour it wears in
// play, turning slowly inside the reveal screen's frame.
//
// It is for display only. Its body is an instance of the stage's body template ("Stickmen/punk"
// and so on), which has no Stickmans, so it joins no gameplay list; its rigid bodies, colliders
// and joints are taken off before it is first switched on, so physics and rays never meet it.
// It stands far below the level on the reveal layer, which only its own camera draws, and that
// camera draws over the UI, placed so that the figure fills the frame (a rect of the screen)
// and follows it as the frame pops in. When the frame is gone the figure hides.
#pragma once

#include <memory>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/render/material.h"
#include "gameplay/stickmans.h"

namespace engine {
class Camera;
}

namespace gameplay {

class RevealFigure : public engine::Component {
  KM_COMPONENT(RevealFigure)
 public:
  static constexpr int kRevealLayer = 30;                  // drawn by the figure's camera only
  static constexpr float kTurnDegreesPerSecond = 45;       // real time
  static constexpr float kFill = 0.9f;                     // of the frame's height
  static constexpr float kDrop = 0.04f;                    // below the frame's middle, of its height
  static inline const engine::Vec3 kPlace{0, -500, 0};     // far below any level

  // Shows the body of `type` dressed in `material` inside `frame` (an object with a
  // RectTransform), making the figure object on first use. False (and a logged error) when the
  // body cannot be built; the caller then keeps its flat picture.
  static bool Show(engine::World& world, Stickmans::StickmanType type, std::shared_ptr<engine::Material> material,
                   engine::SceneObject& frame);

  void afterEveryFrame() override;

  engine::SceneObject* figure() const { return figure_.get(); }  // the shown body, or null
  engine::Camera* camera() const { return camera_.get(); }
  float turned() const { return turned_; }  // degrees since shown

 private:
  bool build(Stickmans::StickmanType type, const std::shared_ptr<engine::Material>& material);
  void place();

  engine::Ref<engine::SceneObject> frame_;
  engine::Ref<engine::SceneObject> pivot_;   // turns; the body hangs centred under it
  engine::Ref<engine::SceneObject> figure_;
  engine::Ref<engine::Camera> camera_;
  engine::Vec3 size_{0};                     // the body's height (y) and width (x), units
  float turned_ = 0;
};

void registerRevealFigure(engine::World& world);

}  // namespace gameplay
