// Printing the save record. See print_save.h.
#include "framework/print_save.h"

#include <iostream>
#include <type_traits>

#include "engine/core/resources.h"
#include "engine/core/world.h"
#include "engine/services/data_folder.h"
#include "framework/sa.h"
#include "framework/save_data.h"
#include "framework/settings_data.h"

namespace StandardAssets {

int printSave(const std::string& dataDir, const std::string& assetsDir, std::ostream& out, std::ostream& err) {
  engine::World world(engine::WorldConfig{assetsDir, 1});
  registerSettingsAssets(world.resources());
  if (!dataDir.empty()) engine::services::setDataFolder(dataDir);
  // The save path is fixed when first asked for, so earlier hub state is cleared to make savePath
  // work it out again from the data folder chosen above.
  SA::Hide::ClearHubs();
  SA::Hide::TakeHubs(world);
  // Only the settings are loaded, not the whole of Load: that would go through save_file::load,
  // which may move a damaged file aside, while this command must leave the folder alone.
  SA::Hide::LoadSettings();
  const bool fromFile = !SA::Settings || SA::Settings->loadSettings.loadSaveData;
  // Taken as a copy, because savePath returns a reference into the slot that ClearHubs empties on
  // the next line.
  const std::string path = SA::Hide::savePath();
  SA::Hide::ClearHubs();

  // Start-up would use a fresh record without the file (none yet, or loadSaveData off).
  SaveData d;
  if (fromFile) {
    save_file::LoadResult r = save_file::read(path);
    switch (r.status) {
      case save_file::LoadStatus::loaded:
        d = r.data;
        for (const std::string& w : r.warnings) err << "knotmerge: the save file " << path << ": " << w << "\n";
        break;
      case save_file::LoadStatus::missing:
        break;
      case save_file::LoadStatus::damaged:
        err << "knotmerge: the save file " << path << " is not a readable save record: " << r.error << "\n";
        return 1;
      case save_file::LoadStatus::unreadable:
        err << "knotmerge: cannot read the save file " << path << ": " << r.error << "\n";
        return 1;
    }
  }
  // The visitor runs once per member; its trailing pack swallows further arguments it has no use
  // for. Flags are written as words, where the stream would print 1 or 0.
  SaveData::members(d, [&](const char* name, const auto& value, auto...) {
    out << name << "=";
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>)
      out << (value ? "true" : "false");
    else
      out << value;
    out << "\n";
  });
  out.flush();
  return 0;
}

int printSave(const std::string& dataDir, const std::string& assetsDir) {
  return printSave(dataDir, assetsDir, std::cout, std::cerr);
}

}  // namespace StandardAssets
