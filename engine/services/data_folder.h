// The persistent data folder: where the game keeps the files it writes (the save file, the
// analytics logs). Defaults to the platform's per-user folder for the game; the command line
// (--data-dir) and tests choose another one.
//
// Every file the game writes goes through here, so that the place and the way of writing
// (atomic replacement, flushing) are decided once.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace engine::services {

// The platform's per-user data folder named `game` (created if needed), without a trailing
// slash; "." when the platform offers none.
std::string defaultDataFolder(const std::string& game = "KnotMerge");

// The folder in use; defaultDataFolder() until set.
const std::string& dataFolder();
void setDataFolder(std::string folder);

// Full path of a file in the data folder: dataFolder() + "/" + name.
std::string dataPath(const std::string& name);

bool fileExists(const std::string& path);
// The whole file, or nothing when it cannot be read (the reason in *error when given).
std::optional<std::vector<unsigned char>> readFile(const std::string& path, std::string* error = nullptr);

// Replaces `path` with `bytes` so that a crash or a full disk never leaves a half-written file:
// the bytes go to a temporary file in the same folder, are flushed to the disk, and the
// temporary file is renamed over `path`. On failure the previous file is left as it was, the
// temporary file is removed, and *error says what went wrong.
bool writeFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                         std::string* error = nullptr);

// Makes what was written to the data folder survive the session where the platform keeps
// files in memory first (the browser's IndexedDB); nothing to do elsewhere. Called after every
// write that must not be lost.
void persistDataFolder();

// Moves `path` to `newPath`; false (with the reason) when that fails.
bool moveFile(const std::string& path, const std::string& newPath, std::string* error = nullptr);

}  // namespace engine::services
