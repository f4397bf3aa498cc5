// Button and InputField.
#include "engine/ui/widgets.h"

#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/ui/font.h"
#include "engine/ui/ui_kinds.h"
#include "engine/ui/ui_system.h"

namespace engine {

// Buttons turn pointer events into a pressed flag and a click event, and write the matching tint
// to their graphic every frame. A text field takes focus on a click, becomes the UI system's
// selection, and while focused edits its string from the frame's typed text and keys. Focus is
// held in two places, the field's own flag and the system's selection, so gaining or losing it
// must update both. The text on screen is rebuilt from the string every frame, which keeps the
// caret out of the stored text.
void Button::describe(Fields& f) {
  f("interactable", interactable);
  f("targetGraphic", targetGraphic);
  f("normalColor", normalColor);
  f("pressedColor", pressedColor);
  f("disabledColor", disabledColor);
}

Graphic* Button::target() const {
  if (Graphic* g = targetGraphic.get()) return g;
  return uiComponent<Graphic>(object(), uikind::kGraphic);
}

bool Button::canReact() const { return interactable && UiSystem::interactableInHierarchy(object()); }

void Button::everyFrame() {
  // Disabled wins over pressed: a button switched off in mid-press shows disabledColor at once,
  // even while pressed_ is still true.
  if (Graphic* g = target()) g->tint = !canReact() ? disabledColor : pressed_ ? pressedColor : normalColor;
}

void Button::whenDisabled() {
  pressed_ = false;
  if (Graphic* g = target()) g->tint = Color::white();
}

void Button::onPointerDown(const PointerEvent&) { pressed_ = canReact(); }
void Button::onPointerUp(const PointerEvent&) { pressed_ = false; }
void Button::onPointerClick(const PointerEvent&) {
  // Asked again here, since the button or a group above it may have been switched off after the
  // press.
  if (canReact()) onClick.raise();
}

void InputField::describe(Fields& f) {
  f("textComponent", textComponent);
  f("placeholder", placeholder);
  f("text", text);
  f("characterLimit", characterLimit);
  f("contentType", contentType);
  f("interactable", interactable);
}

void InputField::focus() {
  if (focused_ || !interactable || !UiSystem::interactableInHierarchy(object())) return;
  focused_ = true;
  if (UiSystem* ui = UiSystem::of(world())) ui->select(this);
  refresh();
}

void InputField::unfocus() {
  if (!focused_) return;
  // Cleared before the selection changes: if that calls back into onDeselect, the check above ends
  // the nested call and onEndEdit is raised once.
  focused_ = false;
  if (UiSystem* ui = UiSystem::of(world()); ui && ui->selected() == this) ui->select(nullptr);
  refresh();
  onEndEdit.raise(text);
}

void InputField::onPointerClick(const PointerEvent&) { focus(); }
void InputField::onDeselect() { unfocus(); }

// Switched off (a panel hidden, the scene ending): the focus goes without an end-of-edit
// report, as the player did not end it.
void InputField::whenDisabled() {
  focused_ = false;
  if (UiSystem* ui = UiSystem::of(world()); ui && ui->selected() == this) ui->select(nullptr);
}

void InputField::type(const std::string& utf8) {
  bool changed = false;
  // The limit counts code points, not bytes, so a two-byte "é" takes one place.
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    nextCodepoint(text, i);
    ++count;
  }
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t start = i;
    std::uint32_t cp = nextCodepoint(utf8, i);
    if (cp < 0x20 || cp == 0x7F) continue;  // control characters come as keys
    if (characterLimit > 0 && int(count) >= characterLimit) break;
    if (contentType == InputContentType::integerNumber) {
      // A sign passes only as the first character: typing "-1-2" into an empty field leaves "-12".
      bool sign = (cp == '-' || cp == '+') && text.empty();
      if (!(cp >= '0' && cp <= '9') && !sign) continue;
    }
    text.append(utf8, start, i - start);
    ++count;
    changed = true;
  }
  if (changed) onValueChanged.raise(text);
}

void InputField::everyFrame() {
  if (focused_) {
    if (const Input* input = world().system<Input>()) {
      if (!input->textTyped().empty()) type(input->textTyped());
      if (input->keyPressed(Key::backspace) && !text.empty()) {
        popCodepoint(text);
        onValueChanged.raise(text);
      }
      const int keypadEnter = 0x4000'0058;
      if (input->keyPressed(Key::enter) || input->keyPressed(keypadEnter)) {
        onSubmit.raise(text);
        unfocus();
      }
    }
  }
  refresh();
}

void InputField::refresh() {
  if (Text* t = textComponent.get()) {
    std::string shown = text;
    // A blinking caret while focused, on real time so slow motion does not slow it.
    if (focused_ && std::fmod(world().time().unscaledTime, 1.0) < 0.5) shown += "|";
    t->text = shown;
  }
  if (Graphic* p = placeholder.get()) p->setEnabled(text.empty() && !focused_);
}

}  // namespace engine
