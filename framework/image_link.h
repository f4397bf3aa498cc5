// The loading visuals' hold on a UI image: colour, catching pointer input, fill amount and the
// enabled flag. An empty link (no image on the object) keeps nothing and draws nothing.
#pragma once

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {
class Image;
class SceneObject;
}  // namespace engine

namespace StandardAssets {

class ImageLink {
 public:
  ImageLink() = default;
  // The image component on `object`, or an empty link.
  static ImageLink on(engine::SceneObject& object);
  // A link to a given image (nullptr: empty).
  static ImageLink of(engine::Image* image);

  explicit operator bool() const { return image_.alive(); }
  engine::Image* image() const { return image_.get(); }

  void setColor(const engine::Color& c) const;
  void setRaycastTarget(bool catches) const;
  // Kept within 0..1 by the image; returns the value as kept.
  float setFill(float amount) const;
  float fill() const;
  void setEnabled(bool enabled) const;

 private:
  engine::Ref<engine::Image> image_;
};

}  // namespace StandardAssets
