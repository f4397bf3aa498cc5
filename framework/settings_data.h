// The framework's settings assets: SettingsData (the asset "SettingsData": release, loading,
// miscellaneous and user-interface settings), TextSettingsData (five text styles) and
// FontSettings (a font with a scale). The program only reads them; the defaults below are what
// a new asset holds and what the game runs with when no asset is found.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"

namespace StandardAssets {

enum class BuildType { release = 0, development = 1 };
enum class LoadingType { directly = 0, async = 1 };
enum class LoadingStyle { black = 0, loadingScreen = 1 };

// A font together with a scale factor for the texts that use it.
class FontSettings : public engine::Asset {
  KM_ASSET(FontSettings)
 public:
  std::string font;  // name of the font asset in the resource store; empty: none
  float fontScaleSize = 1;
  void describe(engine::Fields& f) override;
  // Editor hook of a changed value; nothing to do.
  void ChangeName() {}
};

class TextSettingsData : public engine::Asset {
  KM_ASSET(TextSettingsData)
 public:
  struct TextSettings {
    std::shared_ptr<FontSettings> fontSettings;
    bool outline = false;
    engine::Vec2 outlineEffectDistance{2, 2};
    engine::Color outlineEffectColor = engine::Color::black();
    bool shadow = false;
    engine::Vec2 shadowEffectDistance{0, -5};
    engine::Color shadowEffectColor = engine::Color::black();
    void describe(engine::Fields& f);
  };
  TextSettings t1, t2, t3, t4, b1;
  void describe(engine::Fields& f) override;
};

class SettingsData : public engine::Asset {
  KM_ASSET(SettingsData)
 public:
  struct ReleaseSettings {
    BuildType buildType = BuildType::development;
    // Empty when not set.
    std::string privacyPolicyTitle;
    std::string privacyPolicyURL;
    std::string privacyPolicyDescription;
    void describe(engine::Fields& f);
  };
  struct LoadSettings {
    bool loadSaveData = true;
    LoadingType loadingType = LoadingType::directly;
    LoadingStyle loadingStyle = LoadingStyle::black;
    engine::Color loadingColor = engine::Color::black();
    void describe(engine::Fields& f);
  };
  struct OtherSettings {
    bool haptics = true;
    float fadeTime = 0.375f;
    float timeDistance = 0.5f;
    float imageFadeInTime = 0.25f;
    void describe(engine::Fields& f);
  };
  struct UISettings {
    std::shared_ptr<TextSettingsData> textStyles;
    std::string levelText = "LEVEL";
    bool includeCurrentLevel = false;
    std::string levelCompletedText = "COMPLETED!";
    std::string levelFailedText = "FAILED!";
    void describe(engine::Fields& f);
  };

  ReleaseSettings releaseSettings;
  LoadSettings loadSettings;
  OtherSettings otherSettings;
  UISettings uiSettings;
  void describe(engine::Fields& f) override;
};

// Deactivates its scene object in release builds; for objects that exist only for development.
class DisableOnRelease : public engine::Component {
  KM_COMPONENT(DisableOnRelease)
 public:
  void whenCreated() override;
};

// Registers the three asset types with a resource store.
void registerSettingsAssets(engine::ResourceStore& store);

}  // namespace StandardAssets

namespace engine {
template <>
struct EnumNames<StandardAssets::BuildType> {
  static constexpr const char* const values[] = {"release", "development"};
  static constexpr std::span<const char* const> names{values};
};
template <>
struct EnumNames<StandardAssets::LoadingType> {
  static constexpr const char* const values[] = {"directly", "async"};
  static constexpr std::span<const char* const> names{values};
};
template <>
struct EnumNames<StandardAssets::LoadingStyle> {
  static constexpr const char* const values[] = {"black", "loadingScreen"};
  static constexpr std::span<const char* const> names{values};
};
}  // namespace engine
