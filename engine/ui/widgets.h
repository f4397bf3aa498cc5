// Widgets: a button (click callbacks and a colour tint per state) and a one-line text input
// field (focus on click, typed text, backspace, enter).
#pragma once

#include <span>
#include <string>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/fields.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/text.h"

namespace engine {

class Button : public Component, public PointerDownHandler, public PointerUpHandler, public PointerClickHandler {
  KM_COMPONENT(Button)
 public:
  bool interactable = true;
  Ref<Graphic> targetGraphic;  // tinted by state; none: the graphic on this object
  Color normalColor = Color::white();
  Color pressedColor{0.78f, 0.78f, 0.78f, 1};
  Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
  Event<> onClick;

  void describe(Fields& f) override;
  void everyFrame() override;
  void whenDisabled() override;

  bool pressed() const { return pressed_; }
  // Interactable itself and not switched off by a group above it.
  bool canReact() const;

  void onPointerDown(const PointerEvent& e) override;
  void onPointerUp(const PointerEvent& e) override;
  void onPointerClick(const PointerEvent& e) override;

 private:
  Graphic* target() const;
  bool pressed_ = false;
};

enum class InputContentType { standard, integerNumber };
inline constexpr const char* kInputContentTypeNames[] = {"standard", "integerNumber"};
template <>
struct EnumNames<InputContentType> {
  static constexpr std::span<const char* const> names{kInputContentTypeNames};
};

class InputField : public Component, public PointerClickHandler, public DeselectHandler {
  KM_COMPONENT(InputField)
 public:
  Ref<Text> textComponent;  // shows the text (and the caret while focused)
  Ref<Graphic> placeholder; // shown while the text is empty and the field is not focused
  std::string text;
  int characterLimit = 0;  // code points; 0: no limit
  InputContentType contentType = InputContentType::standard;
  bool interactable = true;

  Event<const std::string&> onValueChanged;  // after every edit
  Event<const std::string&> onSubmit;        // enter
  Event<const std::string&> onEndEdit;       // focus lost (enter, a press elsewhere)

  void describe(Fields& f) override;
  void everyFrame() override;
  void whenDisabled() override;

  bool isFocused() const { return focused_; }
  void focus();
  void unfocus();

  void onPointerClick(const PointerEvent& e) override;
  void onDeselect() override;

 private:
  void type(const std::string& utf8);
  void refresh();
  bool focused_ = false;
};

}  // namespace engine
