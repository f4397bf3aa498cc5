// Screen and widget helpers. See screen_helpers.h.
#include "ui/screen_helpers.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/audio/audio.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/services/network.h"
#include "engine/ui/canvas.h"
#include "framework/sa.h"

namespace StandardAssets {

// ---- CanvasModifier

void CanvasModifier::Reset() {
  if (auto* canvas = object().getComponent<engine::Canvas>()) canvas->renderMode = engine::RenderMode::screenSpaceOverlay;
}

void CanvasModifier::Init() {
  engine::Camera* cam = engine::Camera::main(world());
  // With no main camera the canvas's camera is cleared, so it can't keep pointing at an earlier
  // one.
  if (auto* canvas = object().getComponent<engine::Canvas>()) canvas->worldCamera = cam ? &cam->object() : nullptr;
  SetCanvasScaling(cam);
}

void CanvasModifier::SetCanvasScaling(engine::Camera* cam) {
  auto* scaler = object().getComponent<engine::CanvasScaler>();
  if (!scaler) return;
  scaler->uiScaleMode = engine::ScaleMode::scaleWithScreenSize;
  scaler->screenMatchMode = engine::ScreenMatchMode::matchWidthOrHeight;
  scaler->referenceResolution = {720, 1280};
  if (cam) {
    // 9:16 is 0.5625, cut to 0.5, and matches the width; 3:4 is 0.75, cut to 0.7, and matches the
    // height. Without a camera the earlier match value stays.
    float tenths = std::floor(cam->aspect() * 10.f) / 10.f;
    scaler->matchWidthOrHeight = tenths > 0.5f ? 1.f : 0.f;
  }
}

// ---- FOVScaler

void FOVScaler::describe(engine::Fields& f) {
  f("isVirtualCamera", isVirtualCamera);
  f("updateInEditor", updateInEditor);
  f("defaultFOV", defaultFOV);
}

void FOVScaler::beforeFirstFrame() {
  cam = engine::Camera::main(world());
  // The camera is looked up here and not per frame; everyFrame reuses the pointer.
  if (!isVirtualCamera) FixFOVNormalCam();
}

void FOVScaler::everyFrame() {
  if (updateInEditor && !isVirtualCamera) FixFOVNormalCam();
}

void FOVScaler::FixFOVNormalCam() {
  if (!cam) return;
  float a = cam->aspect();
  float used = a <= defaultAspect ? a : defaultAspect;
  // Written as a negation so that NaN is turned away along with zero and negative aspects, before
  // the division below.
  if (!(used > 0)) return;
  float half = glm::radians(defaultFOV) / 2.f;
  // Dividing the half angle's tangent by the aspect turns a horizontal angle into a vertical one.
  // The default 35.98 gives 60 degrees at 9:16 and about 66 at 1:2; wider screens stay at 60
  // because the aspect is capped.
  cam->fieldOfView = glm::degrees(2.f * std::atan(std::tan(half) / used));
}

// ---- PanelSafeArea

engine::ScreenRect PanelSafeArea::GetSafeArea() const {
  if (auto* input = world().system<engine::Input>()) return input->safeArea();
  // Returning the last area makes Refresh see no change, so the anchors stay as they are when
  // there is no input system.
  return LastSafeArea;
}

void PanelSafeArea::everyFrame() {
  // Switches itself off first, which makes this a single late pass after those of whenCreated and
  // beforeFirstFrame.
  setEnabled(false);
  Init();
}

void PanelSafeArea::Init() {
  Panel = object().getComponent<engine::RectTransform>();
  if (!Panel) return;
  // With zero offsets the edges lie exactly on the anchors, so ApplySafeArea can place the panel
  // through the anchors alone.
  Panel->setOffsetMin({0, 0});
  Panel->setOffsetMax({0, 0});
  object().setName("pan_safeArea");
  Refresh();
}

void PanelSafeArea::Refresh() {
  engine::ScreenRect area = GetSafeArea();
  if (area.x != LastSafeArea.x || area.y != LastSafeArea.y || area.width != LastSafeArea.width ||
      area.height != LastSafeArea.height)
    ApplySafeArea(area);
}

void PanelSafeArea::ApplySafeArea(const engine::ScreenRect& area) {
  LastSafeArea = area;
  auto* input = world().system<engine::Input>();
  engine::Vec2 screen = input ? input->screenSize() : engine::Vec2(0);
  if (!(screen.x > 0 && screen.y > 0)) return;
  // Pixels become fractions of the screen: on 1000 x 2000, an area at y 100 with height 1800 gives
  // anchors from 0.05 to 0.95.
  Panel->anchorMin = {area.x / screen.x, area.y / screen.y};
  Panel->anchorMax = {(area.x + area.width) / screen.x, (area.y + area.height) / screen.y};
}

// ---- ImageFadeIn

void ImageFadeIn::whenCreated() {
  _image = object().getComponent<engine::Image>();
  // The authored colour is the fade's target and must be read before whenEnabled overwrites it.
  if (_image) _imageColor = _image->color;
  _startColor = engine::Color(0, 0, 0, 0);
}

void ImageFadeIn::whenEnabled() {
  if (_image) _image->color = _startColor;
  _animate = true;
}

void ImageFadeIn::whenDisabled() {
  if (_image) _image->color = _startColor;
  // whenEnabled does not reset the time, so without this a second fade would begin where the last
  // one ended.
  _time = 0;
}

void ImageFadeIn::afterEveryFrame() {
  if (!_animate) return;
  float d = SA::Settings ? SA::Settings->otherSettings.imageFadeInTime : 0.25f;
  _time += world().time().unscaledDeltaTime;
  // A duration of zero or less shows the full colour at once and avoids the division.
  float k = d > 0 ? engine::clamp01(_time / d) : 1.f;
  if (_image)
    _image->color = {_startColor.r + (_imageColor.r - _startColor.r) * k,
                     _startColor.g + (_imageColor.g - _startColor.g) * k,
                     _startColor.b + (_imageColor.b - _startColor.b) * k,
                     _startColor.a + (_imageColor.a - _startColor.a) * k};
  if (_time > d) _animate = false;
}

// ---- ButtonClick

void ButtonClick::describe(engine::Fields& f) {
  f("singleClick", singleClick);
  f("callOnHold", callOnHold);
  f("onClick", onClick);
}

void ButtonClick::onPointerDown(const engine::PointerEvent&) {
  // The rest scale is taken on the first press after enabling only. A later press can land while
  // the button is still springing back, and reading it then would make the shrunken size the new
  // rest size.
  if (!firstDown) {
    currentScale = transform().localScale();
    firstDown = true;
  }
  startAnimate = true;
  animateUp = false;
  // Runs once per press, not repeatedly while held.
  if (callOnHold) CallFunction();
}

void ButtonClick::onPointerUp(const engine::PointerEvent&) { animateUp = true; }

void ButtonClick::onPointerClick(const engine::PointerEvent&) {
  if (!callOnHold) CallFunction();
}

void ButtonClick::CallFunction() {
  if (singleClick && _clickedOnce) return;
  // Set before the event is raised, so a handler that leads back here cannot trigger a second
  // call.
  if (singleClick) _clickedOnce = true;
  onClick.Invoke(world());
  engine::audio::play(world(), "button");
  SA::PlayHaptic(SA::HapticTypes::LightImpact);
}

void ButtonClick::afterEveryFrame() {
  if (!startAnimate) return;
  // tr is filled in beforeFirstFrame; the fallback covers a frame that comes before it.
  engine::Transform& t = tr ? *tr : transform();
  float step = 3.f * world().time().unscaledDeltaTime;
  if (!animateUp) {
    t.setLocalScale(engine::moveTowards(t.localScale(), currentScale * 0.875f, step));
  } else {
    engine::Vec3 v = engine::moveTowards(t.localScale(), currentScale, step);
    t.setLocalScale(v);
    engine::Vec3 d = v - currentScale;
    // Compares the squared distance, so the spring ends within 0.00001 of the rest scale. While
    // the button is held the animation stays on at 0.875 of that scale.
    if (glm::dot(d, d) < 1e-10f) {
      startAnimate = false;
      animateUp = false;
    }
  }
}

// ---- ConnectionChecker

engine::Ref<ConnectionChecker> ConnectionChecker::instance;

void ConnectionChecker::describe(engine::Fields& f) {
  f("showInSeconds", showInSeconds);
  f("onConnection", onConnection);
  f("onNoConnection", onNoConnection);
}

void ConnectionChecker::everyFrame() {
  // Must precede CheckTimer, which acts on the flag refreshed here.
  CheckConnection();
  CheckTimer();
}

void ConnectionChecker::CheckConnection() { connection = engine::services::networkReachable(); }

void ConnectionChecker::Connection() {
  // Tests the flag from the last CheckConnection and does not query the network itself.
  if (connection) onConnection.Invoke(world());
}

void ConnectionChecker::NoConnection() {
  if (!connection) onNoConnection.Invoke(world());
}

void ConnectionChecker::CheckTimer() {
  if (connection) {
    // Any online frame restarts the wait, so only an unbroken offline stretch counts towards
    // onNoConnection.
    t = 0;
    onConnection.Invoke(world());
    return;
  }
  t += world().time().deltaTime;
  // With the default 30 the first offline event comes after 30 s, not at once; with 0 it comes
  // every frame.
  if (t >= float(showInSeconds)) {
    t = 0;
    onNoConnection.Invoke(world());
  }
}

// ---- DevPanel

bool DevPanel::ParseLevel(const std::string& text, int& out) {
  // Trims spaces from both ends. The casts to unsigned char are needed because the character tests
  // are undefined for negative values.
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string s = text.substr(b, e - b);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Rejects empty or blank text as well as a lone sign.
  if (i == s.size()) return false;
  for (std::size_t k = i; k < s.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  // strtoll does not clear errno on success, so an older error would otherwise look like an
  // overflow.
  errno = 0;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  // 3000000000 fits long long but not 32 bits and is refused; longer numbers are caught by ERANGE.
  // On failure `out` is left untouched.
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

void DevPanel::ChangeLevel() {
  engine::InputField* field = ipf.get();
  if (!field) return;
  int level = 0;
  if (!ParseLevel(field->text, level)) return;
  if (level < 0) {
    engine::Log::warning("DevPanel: the level must be 0 or more, got " + std::to_string(level) + "; it stays " +
                             std::to_string(SA::GetLevel()),
                         &object());
    return;
  }
  // A level can be set before any save data exists; the other fields then start at their defaults.
  if (!SA::SaveData) SA::SaveData = std::make_shared<SaveData>();
  SA::SaveData->level = level;
}

void DevPanel::ResetData() { SA::SaveData = std::make_shared<SaveData>(); }

// ---- UIGradientScript

namespace {

// The value of time-sorted keys at `x`: the first key's before them, the last one's after them,
// linear in between; `none` when there are no keys.
template <class Key, class Value, class Get>
Value sampleKeys(const std::vector<Key>& keys, float x, Value none, Get value) {
  if (keys.empty()) return none;
  if (x <= keys.front().time) return value(keys.front());
  // Finds the first key at or after x, which relies on the sort order. With keys at 0.2 and 0.6, x
  // = 0.3 blends a quarter of the way. Two keys at the same time make a hard step: the first
  // serves x up to it, the second x beyond.
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (x <= keys[i].time) {
      const Key& a = keys[i - 1];
      const Key& b = keys[i];
      float span = b.time - a.time;
      return engine::lerp(value(a), value(b), span > 0 ? (x - a.time) / span : 1.f);
    }
  return value(keys.back());
}

}  // namespace

bool ColorGradient::Evaluate(float time, engine::Color& out) const {
  // NaN fails each comparison in sampleKeys and would come out as the last key's value.
  if (std::isnan(time)) return false;
  out = sampleKeys(colorKeys, time, engine::Color::white(), [](const auto& k) { return k.color; });
  // Overwrites the alpha that came with the colour keys; opacity is decided by the alpha keys
  // alone.
  out.a = sampleKeys(alphaKeys, time, 1.f, [](const auto& k) { return k.alpha; });
  return true;
}

void UIGradientScript::describe(engine::Fields& f) {
  f("gradient", gradient);
  f("uniqueID", uniqueID);
  f("quality", quality);
}

bool UIGradientScript::IsKey(const std::string& s) {
  // The key becomes part of a file path, and this alphabet has no separators or dots.
  if (s.size() != 6) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

void UIGradientScript::Create() {
  engine::Log::info("Create", &object());
  Init();
}

void UIGradientScript::Refresh() {
  // Dropping the key makes Init draw a new one, so Refresh writes under a new name, while Create
  // keeps a valid key and overwrites its file.
  if (!uniqueID.empty()) uniqueID.clear();
  Init();
}

void UIGradientScript::Reset() {
  if (!uniqueID.empty()) uniqueID.clear();
}

void UIGradientScript::Init() {
  // The key names the file: anything but a key of our own making is replaced.
  if (!uniqueID.empty() && !IsKey(uniqueID)) {
    engine::Log::warning("SA: UIGradientScript: \"" + uniqueID + "\" is not a generated key; making a new one",
                         &object());
    uniqueID.clear();
  }
  if (uniqueID.empty()) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 6; ++i) uniqueID += kChars[world().random().range(0, 36)];
  }
  img = object().getComponent<engine::Image>();
  // Checked after the key is settled, so uniqueID can change even when no image is found.
  if (!img) {
    engine::Log::error("SA: UIGradientScript: No image found", &object());
    return;
  }
  SetColor();
}

std::string UIGradientScript::TexturePath() const {
  const std::string& root = world().resources().root();
  // Appended piece by piece: GCC 12 warns falsely on the chained concatenation.
  std::string path = root.empty() ? std::string(".") : root;
  path += "/StandardAssets/Internals/UI Gradient/Textures/";
  path += uniqueID;
  path += ".png";
  return path;
}

void UIGradientScript::SetColor() {
  engine::Log::info("SetColor", &object());
  // At least one row, which also keeps the division by q valid.
  int q = quality > 0 ? quality : 1;
  std::vector<std::uint8_t> rgba(std::size_t(q) * 4, 0);
  auto byte = [](float v) { return std::uint8_t(std::lround(engine::clamp01(v) * 255.f)); };
  for (int i = 0; i < q; ++i) {
    engine::Color c;
    // Samples run from 0 to (q - 1) / q: with 100 rows the last is at 0.99, so a key at 1 is
    // approached but not reached.
    if (!gradient.Evaluate(float(i) / float(q), c)) c = engine::Color::clear();
    // Time 0 goes to the last row, so the gradient runs from bottom to top; with 100 rows, i = 0
    // fills row 99.
    std::size_t row = std::size_t(q - 1 - i);  // pixel rows are stored from the top
    rgba[row * 4 + 0] = byte(c.r);
    rgba[row * 4 + 1] = byte(c.g);
    rgba[row * 4 + 2] = byte(c.b);
    rgba[row * 4 + 3] = byte(c.a);
  }
  sprite = std::make_shared<engine::Sprite>(1, q, rgba);
  sprite->pixelsPerUnit = 100;
  // The image gets the sprite before the file is written, so a failed write is logged but the
  // gradient still shows.
  img->sprite = sprite;
  std::string path = TexturePath();
  if (!writeUiPng(path, 1, q, rgba)) engine::Log::error("SA: UIGradientScript: could not write " + path, &object());
}

}  // namespace StandardAssets
