// Image: a coloured rectangle, optionally showing a sprite (drawn whole, sliced by the
// sprite's border so corners keep their size, or filled part-way for bars and radial timers)
// or a device texture made elsewhere.
#pragma once

#include <memory>
#include <span>

#include "engine/core/fields.h"
#include "engine/ui/graphic.h"
#include "engine/ui/sprite.h"

namespace engine {

enum class ImageType { simple, sliced, filled };
enum class FillMethod { horizontal, vertical, radial360 };
// horizontal: left, right; vertical: bottom, top; radial360: bottom, right, top, left
enum class FillOrigin { left = 0, right = 1, bottom = 2, top = 3 };

inline constexpr const char* kImageTypeNames[] = {"simple", "sliced", "filled"};
inline constexpr const char* kFillMethodNames[] = {"horizontal", "vertical", "radial360"};
inline constexpr const char* kFillOriginNames[] = {"left", "right", "bottom", "top"};
template <>
struct EnumNames<ImageType> {
  static constexpr std::span<const char* const> names{kImageTypeNames};
};
template <>
struct EnumNames<FillMethod> {
  static constexpr std::span<const char* const> names{kFillMethodNames};
};
template <>
struct EnumNames<FillOrigin> {
  static constexpr std::span<const char* const> names{kFillOriginNames};
};

class Image : public Graphic {
  KM_COMPONENT(Image)
 public:
  std::shared_ptr<Sprite> sprite;  // none: a plain colour
  TextureId texture = 0;           // a device texture made elsewhere; used when there is no sprite
  ImageType type = ImageType::simple;
  FillMethod fillMethod = FillMethod::horizontal;
  FillOrigin fillOrigin = FillOrigin::left;
  bool fillClockwise = true;

  void describe(Fields& f) override;

  // The part shown when filled, always within 0..1.
  float fillAmount() const { return clamp01(fillAmount_); }
  void setFillAmount(float amount) { fillAmount_ = clamp01(amount); }

  void buildMesh(const UiDrawContext& ctx) override;

 private:
  void buildSliced(const UiDrawContext& ctx, TextureId tex, const Color& c);
  void buildFilled(const UiDrawContext& ctx, TextureId tex, const Color& c);
  float fillAmount_ = 1;
};

}  // namespace engine
