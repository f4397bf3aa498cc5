// The player's progress record and its file.
//
// The file holds one object of the class "StandardAssets.SaveData" in the binary object
// serialisation layout [MS-NRBF]: a serialisation header, a binary library record, a class with
// members and types record naming the five members, their values, and a message end. The
// writer produces exactly that; the reader accepts any conforming stream holding one such
// object (any library name, members in any order, extra members and records skipped).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace StandardAssets {

struct SaveData {
  bool privacyPolicyAccepted = false;
  std::int32_t levelStarts = 0;
  std::int32_t level = 0;
  std::int32_t coins = 0;
  std::int32_t currentBlobEv = 2;
  bool operator==(const SaveData&) const = default;
};

namespace save_file {

inline constexpr const char* kClassName = "StandardAssets.SaveData";
// The library name written into the binary library record.
inline constexpr const char* kLibraryName = "KnotMerge.Framework";

std::vector<unsigned char> encode(const SaveData& data);

struct Decoded {
  bool ok = false;
  SaveData data;      // the record read (a fresh one when !ok)
  std::string error;  // what is wrong with the bytes, when !ok
};
Decoded decode(const std::vector<unsigned char>& bytes);

// Reading and writing the file itself.
enum class LoadStatus { loaded, missing, damaged, unreadable };
struct LoadResult {
  LoadStatus status = LoadStatus::missing;
  SaveData data;          // fresh unless loaded
  std::string error;      // for damaged and unreadable files
  std::string keptAs;     // where a damaged file's bytes were moved (empty if they could not be)
};
// Reads `path`. A damaged file is moved aside to "<path>.damaged" (or "<path>.damaged-2", ...:
// an earlier damaged copy is never overwritten) so that its bytes survive later saves.
LoadResult load(const std::string& path);
// Replaces the file atomically; false (and the reason) when it could not be written, in which
// case the previous file is left as it was.
bool store(const std::string& path, const SaveData& data, std::string* error = nullptr);

}  // namespace save_file
}  // namespace StandardAssets
