// Settings assets: field descriptions and the release-only switch. See settings_data.h.
#include "framework/settings_data.h"

#include "framework/sa.h"

namespace StandardAssets {

// The names are string literals, so renaming a member in C++ leaves the name passed to f
// unchanged.
void FontSettings::describe(engine::Fields& f) {
  f("font", font);
  f("fontScaleSize", fontScaleSize);
}

void TextSettingsData::TextSettings::describe(engine::Fields& f) {
  f("fontSettings", fontSettings);
  f("outline", outline);
  f("outlineEffectDistance", outlineEffectDistance);
  f("outlineEffectColor", outlineEffectColor);
  f("shadow", shadow);
  f("shadowEffectDistance", shadowEffectDistance);
  f("shadowEffectColor", shadowEffectColor);
}

// Each of the five is a TextSettings with a describe of its own, so a field added to that struct
// is listed there and not here.
void TextSettingsData::describe(engine::Fields& f) {
  f("t1", t1);
  f("t2", t2);
  f("t3", t3);
  f("t4", t4);
  f("b1", b1);
}

void SettingsData::ReleaseSettings::describe(engine::Fields& f) {
  // The EnumNames arrays in settings_data.h follow the numeric order of the enumerators, so a new
  // build type needs its name at the matching index.
  f("buildType", buildType);
  f("privacyPolicyTitle", privacyPolicyTitle);
  f("privacyPolicyURL", privacyPolicyURL);
  f("privacyPolicyDescription", privacyPolicyDescription);
}

void SettingsData::LoadSettings::describe(engine::Fields& f) {
  f("loadSaveData", loadSaveData);
  f("loadingType", loadingType);
  f("loadingStyle", loadingStyle);
  f("loadingColor", loadingColor);
}

void SettingsData::OtherSettings::describe(engine::Fields& f) {
  f("haptics", haptics);
  f("fadeTime", fadeTime);
  f("timeDistance", timeDistance);
  f("imageFadeInTime", imageFadeInTime);
}

void SettingsData::UISettings::describe(engine::Fields& f) {
  f("textStyles", textStyles);
  f("levelText", levelText);
  f("includeCurrentLevel", includeCurrentLevel);
  f("levelCompletedText", levelCompletedText);
  f("levelFailedText", levelFailedText);
}

void SettingsData::describe(engine::Fields& f) {
  f("releaseSettings", releaseSettings);
  f("loadSettings", loadSettings);
  f("otherSettings", otherSettings);
  f("uiSettings", uiSettings);
}

// The pointer is tested first, so without settings the object stays active. It also stays active
// with default settings, whose buildType is development.
void DisableOnRelease::whenCreated() {
  if (SA::Settings && SA::Settings->releaseSettings.buildType == BuildType::release)
    object().setActive(false);
}

// SettingsData refers to TextSettingsData, which refers to FontSettings, so all three are
// registered. The nested structs are plain parts of these assets and need no entry.
void registerSettingsAssets(engine::ResourceStore& store) {
  store.registerType<SettingsData>();
  store.registerType<TextSettingsData>();
  store.registerType<FontSettings>();
}

}  // namespace StandardAssets
