// ImageLink over the UI toolkit's image. See image_link.h.
#include "framework/image_link.h"

#include <algorithm>

#include "engine/core/scene_object.h"
#include "engine/ui/image.h"

namespace StandardAssets {

// Forwards each setting to the linked image, which is looked up through the reference on every
// call, so that an empty link ignores changes.
ImageLink ImageLink::on(engine::SceneObject& object) { return of(object.getComponent<engine::Image>()); }

ImageLink ImageLink::of(engine::Image* image) {
  ImageLink l;
  l.image_ = image;
  return l;
}

void ImageLink::setColor(const engine::Color& c) const {
  if (auto* i = image_.get()) i->color = c;
}
void ImageLink::setRaycastTarget(bool catches) const {
  if (auto* i = image_.get()) i->raycastTarget = catches;
}
float ImageLink::setFill(float amount) const {
  auto* i = image_.get();
  // Without an image the clamped amount is still returned, so LoadFillBar, which waits for exactly
  // 1, can finish and release its hold.
  if (!i) return std::clamp(amount, 0.f, 1.f);
  i->setFillAmount(amount);
  return i->fillAmount();
}
float ImageLink::fill() const {
  auto* i = image_.get();
  return i ? i->fillAmount() : 0.f;
}
void ImageLink::setEnabled(bool enabled) const {
  if (auto* i = image_.get()) i->setEnabled(enabled);
}

}  // namespace StandardAssets
