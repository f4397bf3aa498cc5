// Canvases, their scalers and groups.
//
// A Canvas is the root of a screen-space UI tree: it covers the whole screen, and everything
// below it is laid out inside it and drawn in hierarchy order (a parent before its children,
// siblings in order). Canvases are drawn by sort order, lowest first; equal orders keep the
// hierarchy order of their objects. A canvas below another canvas is part of the outer one.
//
// A CanvasScaler on the canvas object sets how many screen pixels one canvas unit covers.
// With scaleWithScreenSize and matchWidthOrHeight the factor is
//     2 ^ lerp(log2(screen.x / reference.x), log2(screen.y / reference.y), match)
// so match 0 follows the width, 1 the height, and values between blend the two in log space.
//
// A CanvasGroup fades everything below it (its alpha multiplies down the hierarchy) and can
// make it ignore the pointer.
#pragma once

#include <span>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class SceneObject;

enum class RenderMode { screenSpaceOverlay, screenSpaceCamera, worldSpace };
enum class ScaleMode { constantPixelSize, scaleWithScreenSize };
enum class ScreenMatchMode { matchWidthOrHeight, expand, shrink };

inline constexpr const char* kRenderModeNames[] = {"screenSpaceOverlay", "screenSpaceCamera", "worldSpace"};
inline constexpr const char* kScaleModeNames[] = {"constantPixelSize", "scaleWithScreenSize"};
inline constexpr const char* kScreenMatchModeNames[] = {"matchWidthOrHeight", "expand", "shrink"};
template <>
struct EnumNames<RenderMode> {
  static constexpr std::span<const char* const> names{kRenderModeNames};
};
template <>
struct EnumNames<ScaleMode> {
  static constexpr std::span<const char* const> names{kScaleModeNames};
};
template <>
struct EnumNames<ScreenMatchMode> {
  static constexpr std::span<const char* const> names{kScreenMatchModeNames};
};

class Canvas : public Component {
  KM_COMPONENT(Canvas)
 public:
  // Every mode draws over the 3D scene in screen space; the camera is kept for scenes that
  // name one (world-space canvases are not drawn in the world).
  RenderMode renderMode = RenderMode::screenSpaceOverlay;
  Ref<SceneObject> worldCamera;
  int sortingOrder = 0;

  void describe(Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;

  // Screen pixels per canvas unit, as set by the last layout.
  float scaleFactor() const { return scaleFactor_; }
  void setScaleFactor(float f) { scaleFactor_ = f; }

 private:
  float scaleFactor_ = 1;
};

class CanvasScaler : public Component {
  KM_COMPONENT(CanvasScaler)
 public:
  ScaleMode uiScaleMode = ScaleMode::constantPixelSize;
  float scaleFactor = 1;                  // for constantPixelSize
  Vec2 referenceResolution{800, 600};     // for scaleWithScreenSize
  ScreenMatchMode screenMatchMode = ScreenMatchMode::matchWidthOrHeight;
  float matchWidthOrHeight = 0;           // 0: width, 1: height

  void describe(Fields& f) override;
  // Screen pixels per canvas unit on a screen of the given size.
  float factorFor(Vec2 screen) const;
};

class CanvasGroup : public Component {
  KM_COMPONENT(CanvasGroup)
 public:
  float alpha = 1;
  bool interactable = true;    // buttons and fields below react
  bool blocksRaycasts = true;  // graphics below catch the pointer
  bool ignoreParentGroups = false;

  void describe(Fields& f) override;
};

}  // namespace engine
