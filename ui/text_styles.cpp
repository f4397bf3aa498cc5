// Applying text styles and writing the level label. See text_styles.h.
#include "ui/text_styles.h"

#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/ui/font.h"
#include "framework/sa.h"

namespace StandardAssets {

// Applies a named style to a text component and composes the level label. The creation, enable and
// validation hooks of TextScript all fetch the text again and run Init, which restores the design
// size, resolves the style, then sets font, scaled size and effects in that order. GetCurrentLevel
// is separate: it writes its label once, before the first frame, from the saved level and the
// settings' words.
const char* textTypeName(TextType type) {
  auto names = engine::EnumNames<TextType>::names;
  // A negative value becomes a huge unsigned index, so the one bound check also sends it to "?".
  auto i = static_cast<std::size_t>(type);
  return i < names.size() ? names[i] : "?";
}

void TextScript::describe(engine::Fields& f) {
  f("realFontSize", realFontSize);
  f("textType", textType);
}

void TextScript::whenCreated() {
  text = object().getComponent<engine::Text>();
  Init();
}

void TextScript::whenEnabled() {
  text = object().getComponent<engine::Text>();
  Init();
}

void TextScript::OnValidate() {
  text = object().getComponent<engine::Text>();
  Init();
}

void TextScript::Reset() {
  text = object().getComponent<engine::Text>();
  if (text) realFontSize = text->fontSize;
}

const TextSettingsData::TextSettings* TextScript::GetTextType() const {
  const TextSettingsData* set = SA::TextSettingsData.get();
  if (!set) return nullptr;
  switch (textType) {
    case TextType::t1: return &set->t1;
    case TextType::t2: return &set->t2;
    case TextType::t3: return &set->t3;
    case TextType::t4: return &set->t4;
    case TextType::b1: return &set->b1;
    default: return nullptr;
  }
}

void TextScript::Init() {
  if (!text) return;
  // Runs before the checks, so a text with no usable style still gets its unscaled design size.
  SetRealFontSize();
  const TextSettingsData::TextSettings* style = GetTextType();
  if (!style) {
    // Style none is silent; any other type logs, whether the whole set is missing or just the type
    // is unmatched.
    if (textType != TextType::none) engine::Log::error("TextSettings null", &object());
    return;
  }
  const std::string name = textTypeName(textType);
  if (!style->fontSettings) {
    engine::Log::error("textSettings " + name + " FontSettings null", &object());
    return;
  }
  const FontSettings& fs = *style->fontSettings;
  if (fs.font.empty() || !world().resources().load<engine::Font>(fs.font)) {
    engine::Log::error("textSettings " + name + " FontSettings Font null", &object());
    return;
  }
  SetFont(fs);
  CalculateFontSize(fs);
  SetEffect(*style);
}

void TextScript::SetRealFontSize() { text->fontSize = realFontSize; }

void TextScript::SetFont(const FontSettings& fs) { text->font = world().resources().load<engine::Font>(fs.font); }

void TextScript::CalculateFontSize(const FontSettings& fs) {
  // Scales from realFontSize, not the current size, so repeated runs don't compound. The cast
  // truncates: 18 at 1.25 gives 22.
  text->fontSize = static_cast<int>(fs.fontScaleSize * static_cast<float>(realFontSize));
}

void TextScript::SetEffect(const TextSettingsData::TextSettings& style) {
  // Effects already on the object stay as they are for b1.
  if (textType == TextType::b1) return;
  SetShadow(style);
  SetOutline(style);
}

void TextScript::SetShadow(const TextSettingsData::TextSettings& style) {
  auto* e = object().getComponent<engine::TextShadow>();
  // Reusing an existing component keeps repeated styling from stacking shadows.
  if (!e) e = &object().addComponent<engine::TextShadow>();
  e->setEnabled(style.shadow);
  float k = CalculateEffectDistance();
  e->effectDistance = {style.shadowEffectDistance.x * k, style.shadowEffectDistance.y * k};
  e->effectColor = style.shadowEffectColor;
}

void TextScript::SetOutline(const TextSettingsData::TextSettings& style) {
  auto* e = object().getComponent<engine::TextOutline>();
  if (!e) e = &object().addComponent<engine::TextOutline>();
  e->setEnabled(style.outline);
  float k = CalculateEffectDistance();
  e->effectDistance = {style.outlineEffectDistance.x * k, style.outlineEffectDistance.y * k};
  e->effectColor = style.outlineEffectColor;
}

// Style distances are relative to size 36: a text at 18 gets half of them. It reads the current
// font size, so CalculateFontSize must run first.
float TextScript::CalculateEffectDistance() const {
  int s = text->resizeTextForBestFit ? text->cachedBestFitSize() : text->fontSize;
  return static_cast<float>(s) / 36.f;
}

// ---- level label

std::string GetCurrentLevel::Compose(TextType kind, int savedLevel) {
  // Declared at function scope because ui may refer to it until the return.
  SettingsData::UISettings defaults;
  const SettingsData::UISettings& ui = SA::Settings ? SA::Settings->uiSettings : defaults;
  // With 4 saved, levelCompleted shows 4 while the other kinds show 5.
  int n = kind == TextType::levelCompleted ? savedLevel : savedLevel + 1;
  std::string label = ui.levelText + " " + std::to_string(n);
  if (kind == TextType::levelCompleted) label += " " + ui.levelCompletedText;
  if (kind == TextType::levelFailed) label += " " + ui.levelFailedText;
  return label;
}

void GetCurrentLevel::beforeFirstFrame() {
  text = object().getComponent<engine::Text>();
  GetTextType();
}

void GetCurrentLevel::GetTextType() {
  if (!text) return;
  // Without save data the level counts as 0, so a plain label shows 1.
  int saved = SA::SaveData ? SA::SaveData->level : 0;
  text->text = Compose(textType, saved);
}

}  // namespace StandardAssets
