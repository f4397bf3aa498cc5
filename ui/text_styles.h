// Text styles on UI texts. TextScript names a style of the framework's text-style set and the
// text's design font size, and applies font, scaled size, outline and shadow whenever it is
// created or enabled (so a text inside a panel is restyled each time the panel is shown).
// GetCurrentLevel writes the level label ("LEVEL 5", "LEVEL 5 COMPLETED!") from the save.
#pragma once

#include <span>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/object.h"
#include "engine/ui/text.h"
#include "framework/settings_data.h"

namespace StandardAssets {

enum class TextType { none = 0, t1 = 1, t2 = 2, t3 = 3, t4 = 4, b1 = 5 };
const char* textTypeName(TextType type);

class TextScript : public engine::Component {
  KM_COMPONENT(TextScript)
 public:
  int realFontSize = 18;  // design size before the style's scale
  TextType textType = TextType::none;

  void describe(engine::Fields& f) override;
  void whenCreated() override;
  void whenEnabled() override;
  // Editor hooks: a value was edited (re-apply); the component was reset (take the text's size).
  void OnValidate();
  void Reset();

 private:
  void Init();
  const TextSettingsData::TextSettings* GetTextType() const;
  void SetFont(const FontSettings& fs);
  void CalculateFontSize(const FontSettings& fs);
  void SetRealFontSize();
  void SetEffect(const TextSettingsData::TextSettings& style);
  void SetShadow(const TextSettingsData::TextSettings& style);
  void SetOutline(const TextSettingsData::TextSettings& style);
  float CalculateEffectDistance() const;
  engine::Text* text = nullptr;
};

class GetCurrentLevel : public engine::Component {
  KM_COMPONENT(GetCurrentLevel)
 public:
  enum class TextType { level = 0, levelCompleted = 1, levelFailed = 2 };
  TextType textType = TextType::level;

  void describe(engine::Fields& f) override { f("textType", textType); }
  void beforeFirstFrame() override;

  // The label for a kind and a saved level, with the words of the settings (defaults if none).
  static std::string Compose(TextType kind, int savedLevel);

 private:
  void GetTextType();
  engine::Text* text = nullptr;
};

}  // namespace StandardAssets

namespace engine {
template <>
struct EnumNames<StandardAssets::TextType> {
  static constexpr const char* const values[] = {"none", "t1", "t2", "t3", "t4", "b1"};
  static constexpr std::span<const char* const> names{values};
};
template <>
struct EnumNames<StandardAssets::GetCurrentLevel::TextType> {
  static constexpr const char* const values[] = {"level", "levelCompleted", "levelFailed"};
  static constexpr std::span<const char* const> names{values};
};
}  // namespace engine
