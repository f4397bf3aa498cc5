// --print-save: prints the save record as five name=value lines. It only reads: the data
// folder is left exactly as it was, also when the save file is damaged or unreadable.
#pragma once

#include <iosfwd>
#include <string>

namespace StandardAssets {

// Prints the record to `out` and returns 0; for a damaged or unreadable save file prints what
// is wrong to `err` and returns 1. A missing file prints a fresh record, as start-up would use.
int printSave(const std::string& dataDir, const std::string& assetsDir, std::ostream& out, std::ostream& err);
// The same, to standard output and standard error.
int printSave(const std::string& dataDir, const std::string& assetsDir);

}  // namespace StandardAssets
