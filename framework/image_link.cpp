// ImageLink over the UI toolkit's image. See image_link.h.
#include "framework/image_link.h"

#include <algorithm>

#include "engine/core/scene_object.h"

namespace StandardAssets {

ImageLink ImageLink::on(engine::SceneObject& /*object*/) { return {}; }

ImageLink ImageLink::of(engine::Component* image) {
  ImageLink l;
  l.image_ = image;
  return l;
}

void ImageLink::setColor(const engine::Color&) const {}
void ImageLink::setRaycastTarget(bool) const {}
float ImageLink::setFill(float amount) const { return std::clamp(amount, 0.f, 1.f); }
float ImageLink::fill() const { return 0; }
void ImageLink::setEnabled(bool enabled) const {
  if (auto* c = image_.get()) c->setEnabled(enabled);
}

}  // namespace StandardAssets
