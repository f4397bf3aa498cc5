// Screen and widget helpers: fitting the canvas and the camera to the screen (CanvasModifier,
// FOVScaler, PanelSafeArea), small animations (ImageFadeIn, ButtonClick), the network watch
// (ConnectionChecker), the developer screen (DevPanel) and the gradient authoring tool
// (UIGradientScript).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widgets.h"
#include "ui/ui_event.h"

namespace engine {
class Camera;
}

namespace StandardAssets {

// Fits the canvas scaler to the 720 x 1280 reference: narrow screens match the width, wide
// ones (aspect rounded down to tenths above 0.5) the height.
class CanvasModifier : public engine::Component {
  KM_COMPONENT(CanvasModifier)
 public:
  void whenCreated() override { Init(); }
  void OnValidate() { Init(); }
  void Reset();
  void Init();

 private:
  void SetCanvasScaling(engine::Camera* cam);
};

// Keeps the main camera's horizontal angle on screens narrower than 9:16 and the 9:16
// vertical angle on wider ones.
class FOVScaler : public engine::Component {
  KM_COMPONENT(FOVScaler)
 public:
  bool isVirtualCamera = false;
  bool updateInEditor = false;
  float defaultFOV = 35.98339f;

  void describe(engine::Fields& f) override;
  void beforeFirstFrame() override;
  void everyFrame() override;
  void OnValidate() { beforeFirstFrame(); }
  void FixFOVNormalCam();
  void FixFOVVirtualCam() {}

 private:
  engine::Camera* cam = nullptr;
  float defaultAspect = 0.5625f;
};

// Anchors its rectangle to the screen's safe area (notches, rounded corners, home bar).
class PanelSafeArea : public engine::Component {
  KM_COMPONENT(PanelSafeArea)
 public:
  void whenCreated() override { Init(); }
  void beforeFirstFrame() override { Init(); }
  void everyFrame() override;
  void OnValidate() { Init(); }
  engine::ScreenRect GetSafeArea() const;

 private:
  void Init();
  void Refresh();
  void ApplySafeArea(const engine::ScreenRect& area);
  engine::RectTransform* Panel = nullptr;
  engine::ScreenRect LastSafeArea{};
};

// Fades its image in from transparent black, in real time, each time it is enabled.
class ImageFadeIn : public engine::Component {
  KM_COMPONENT(ImageFadeIn)
 public:
  void whenCreated() override;
  void whenEnabled() override;
  void whenDisabled() override;
  void afterEveryFrame() override;

 private:
  engine::Color _startColor = engine::Color::clear();
  engine::Color _imageColor = engine::Color::white();
  engine::Image* _image = nullptr;
  bool _animate = false;
  float _time = 0;
};

// A pressable button: shrinks while held and springs back on release (real time), raises
// onClick on a click (or on the press with callOnHold), once per lifetime with singleClick,
// and plays a light haptic with each call.
class ButtonClick : public engine::Component,
                    public engine::PointerDownHandler,
                    public engine::PointerUpHandler,
                    public engine::PointerClickHandler {
  KM_COMPONENT(ButtonClick)
 public:
  bool singleClick = false;
  bool callOnHold = false;
  UiEvent onClick;

  void describe(engine::Fields& f) override;
  void beforeFirstFrame() override { tr = &transform(); }
  void whenEnabled() override { firstDown = false; }
  void afterEveryFrame() override;

  void onPointerDown(const engine::PointerEvent& e) override;
  void onPointerUp(const engine::PointerEvent& e) override;
  void onPointerClick(const engine::PointerEvent& e) override;

 private:
  void CallFunction();
  bool _clickedOnce = false;
  bool startAnimate = false;
  bool animateUp = false;
  engine::Transform* tr = nullptr;
  engine::Vec3 currentScale{1};
  bool firstDown = false;
};

// Watches the network every frame: onConnection while online, onNoConnection every
// showInSeconds of game time while offline.
class ConnectionChecker : public engine::Component {
  KM_COMPONENT(ConnectionChecker)
 public:
  static engine::Ref<ConnectionChecker> instance;
  int showInSeconds = 30;
  UiEvent onConnection;
  UiEvent onNoConnection;

  void describe(engine::Fields& f) override;
  void whenCreated() override { instance = this; }
  void everyFrame() override;

  void CheckConnection();
  void Connection();
  void NoConnection();
  bool connected() const { return connection; }

 private:
  void CheckTimer();
  bool connection = false;
  float t = 0;
};

// The developer screen: set the saved level from a typed number (0 or more), or reset the
// progress.
class DevPanel : public engine::Component {
  KM_COMPONENT(DevPanel)
 public:
  engine::Ref<engine::InputField> ipf;

  void describe(engine::Fields& f) override { f("ipf", ipf); }
  void Call() { ChangeLevel(); }
  void ChangeLevel();
  void ResetData();

  // A whole number with an optional sign and surrounding spaces, within 32 bits; else none.
  static bool ParseLevel(const std::string& text, int& out);
};

// A colour gradient: colour keys and alpha keys by time in 0..1, blended linearly.
struct ColorGradient {
  struct ColorKey {
    float time = 0;
    engine::Color color = engine::Color::white();
    void describe(engine::Fields& f) {
      f("time", time);
      f("color", color);
    }
  };
  struct AlphaKey {
    float time = 0;
    float alpha = 1;
    void describe(engine::Fields& f) {
      f("time", time);
      f("alpha", alpha);
    }
  };
  std::vector<ColorKey> colorKeys;  // none: white
  std::vector<AlphaKey> alphaKeys;  // none: opaque
  // False when the gradient cannot be evaluated (a time that is not a number).
  bool Evaluate(float time, engine::Color& out) const;
  void describe(engine::Fields& f) {
    f("colorKeys", colorKeys);
    f("alphaKeys", alphaKeys);
  }
};

// Authoring tool: bakes the gradient into a 1-pixel-wide texture on its image and writes it
// as "<assets>/StandardAssets/Internals/UI Gradient/Textures/<key>.png".
class UIGradientScript : public engine::Component {
  KM_COMPONENT(UIGradientScript)
 public:
  ColorGradient gradient;
  std::string uniqueID;

  void describe(engine::Fields& f) override;
  void Create();
  void Refresh();
  void Reset();

  // A key of six characters from a-z and 0-9: the only names the tool writes.
  static bool IsKey(const std::string& s);
  std::string TexturePath() const;
  const std::shared_ptr<engine::Sprite>& texture() const { return sprite; }

 private:
  void Init();
  void SetColor();
  engine::Image* img = nullptr;
  int quality = 100;
  std::shared_ptr<engine::Sprite> sprite;
};

// PNG encoding of pixels (rows from the top) to a file, creating its folder; false on failure.
bool writeUiPng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace StandardAssets
