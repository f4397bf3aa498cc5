// Printing the save record. See print_save.h.
#include "framework/print_save.h"

#include <iostream>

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
  out << "privacyPolicyAccepted=" << (d.privacyPolicyAccepted ? "true" : "false") << "\n"
      << "levelStarts=" << d.levelStarts << "\n"
      << "level=" << d.level << "\n"
      << "coins=" << d.coins << "\n"
      << "currentBlobEv=" << d.currentBlobEv << "\n";
  out.flush();
  SA::Hide::ClearHubs();
  return 0;
}

int printSave(const std::string& dataDir, const std::string& assetsDir) {
  return printSave(dataDir, assetsDir, std::cout);
}

}  // namespace StandardAssets
