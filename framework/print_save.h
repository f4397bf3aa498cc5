// --print-save: loads the settings and the save record as start-up does and prints the record
// as five name=value lines.
#pragma once

#include <iosfwd>
#include <string>

namespace StandardAssets {

// Prints to standard output; returns the process exit code (0).
int printSave(const std::string& dataDir, const std::string& assetsDir);
// The same, to any stream.
int printSave(const std::string& dataDir, const std::string& assetsDir, std::ostream& out);

}  // namespace StandardAssets
