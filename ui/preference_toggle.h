// A switch of the settings panel for one of the player's preferences (sound, music, vibration).
// Its label reads "<caption> ON" or "<caption> OFF" and its face takes the on or off colour;
// Toggle (bound to the button's click) flips the preference, which saves and applies it.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/object.h"
#include "framework/preferences.h"

namespace engine {
class Text;
class Image;
template <>
struct EnumNames<StandardAssets::Preference> {
  static constexpr const char* const list[] = {"sound", "music", "vibration"};
  static constexpr std::span<const char* const> names{list};
};
}  // namespace engine

namespace StandardAssets {

class PreferenceToggle : public engine::Component {
  KM_COMPONENT(PreferenceToggle)
 public:
  Preference preference = Preference::sound;
  std::string caption;
  engine::Ref<engine::Text> label;
  engine::Ref<engine::Image> face;
  engine::Color onColor = engine::Color(0.24f, 0.86f, 0.52f, 1);
  engine::Color offColor = engine::Color(0.66f, 0.62f, 0.74f, 1);

  void describe(engine::Fields& f) override;
  void whenEnabled() override { Refresh(); }
  void Toggle();
  // Shows the preference's current value.
  void Refresh();
};

}  // namespace StandardAssets
