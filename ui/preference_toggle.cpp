// The settings panel's switches. See preference_toggle.h.
#include "ui/preference_toggle.h"

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

namespace StandardAssets {

// Toggle writes the opposite of the stored value and then calls Refresh, which reads the
// preference again, so label and face show what the store holds and not what was requested.
void PreferenceToggle::describe(engine::Fields& f) {
  f("preference", preference);
  f("caption", caption);
  f("label", label);
  f("face", face);
  f("onColor", onColor);
  f("offColor", offColor);
}

void PreferenceToggle::Toggle() {
  Preferences* prefs = Preferences::of(world());
  if (!prefs) {
    engine::Log::error("PreferenceToggle: no preferences in this world", &object());
    return;
  }
  prefs->set(preference, !prefs->get(preference));
  Refresh();
}

void PreferenceToggle::Refresh() {
  Preferences* prefs = Preferences::of(world());
  // Without preferences the switch shows as on, while Toggle logs an error and changes nothing.
  bool on = prefs ? prefs->get(preference) : true;
  if (label) label->text = caption + (on ? "  ON" : "  OFF");
  if (face) face->color = on ? onColor : offColor;
}

}  // namespace StandardAssets
