// Printing the save record. See print_save.h.
#include "framework/print_save.h"

#include <iostream>
#include <type_traits>

#include "engine/core/resources.h"
#include "engine/core/world.h"
#include "engine/services/data_folder.h"
#include "framework/sa.h"
#include "framework/settings_data.h"

namespace StandardAssets {

int printSave(const std::string& dataDir, const std::string& assetsDir, std::ostream& out) {
  engine::World world(engine::WorldConfig{assetsDir, 1});
  registerSettingsAssets(world.resources());
  if (!dataDir.empty()) engine::services::setDataFolder(dataDir);
  SA::Hide::ClearHubs();
  SA::Hide::TakeHubs(world);
  SA::Hide::Load();
  const StandardAssets::SaveData& d = *SA::SaveData;
  SaveData::members(d, [&](const char* name, const auto& value, auto...) {
    out << name << "=";
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>)
      out << (value ? "true" : "false");
    else
      out << value;
    out << "\n";
  });
  out.flush();
  SA::Hide::ClearHubs();
  return 0;
}

int printSave(const std::string& dataDir, const std::string& assetsDir) {
  return printSave(dataDir, assetsDir, std::cout);
}

}  // namespace StandardAssets
