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

// The largest level kept: the level's number shown to the player (one more) still fits.
inline constexpr std::int32_t kMaxLevel = 2147483646;
inline constexpr std::int32_t kMinBlobEv = 2, kMaxBlobEv = 6;
inline constexpr std::int32_t kMaxInt32 = 2147483647;

struct SaveData {
  bool privacyPolicyAccepted = false;
  std::int32_t levelStarts = 0;
  std::int32_t level = 0;
  std::int32_t coins = 0;
  std::int32_t currentBlobEv = 2;
  bool operator==(const SaveData&) const = default;

  // Every member, once, in the file's order: visit(name, bool&) for Boolean members and
  // visit(name, std::int32_t&, lo, hi) for Int32 members, whose values read from a file are kept
  // within lo..hi. The file's writer and reader, the range check and --print-save all go
  // through here, so a new member is one line.
  template <class Record, class Visit>
  static void members(Record& d, Visit&& visit) {
    visit("privacyPolicyAccepted", d.privacyPolicyAccepted);
    visit("levelStarts", d.levelStarts, 0, kMaxInt32);
    visit("level", d.level, 0, kMaxLevel);
    visit("coins", d.coins, 0, kMaxInt32);
    visit("currentBlobEv", d.currentBlobEv, kMinBlobEv, kMaxBlobEv);
  }
};

// a + b held within lo..hi: saved counters stop at their end instead of wrapping round.
constexpr std::int32_t saturatingAdd(std::int32_t a, std::int64_t b, std::int32_t lo = 0,
                                     std::int32_t hi = 2147483647) {
  std::int64_t sum = std::int64_t(a) + (b > 4294967296LL ? 4294967296LL : b < -4294967296LL ? -4294967296LL : b);
  return std::int32_t(sum < lo ? lo : sum > hi ? hi : sum);
}

// Brings the values of a record read from a file within their meaning (level 0..kMaxLevel,
// levelStarts and coins 0 or more, currentBlobEv kMinBlobEv..kMaxBlobEv). Returns one warning
// for each field changed, naming it.
std::vector<std::string> keepInRange(SaveData& data);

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
  std::vector<std::string> warnings;  // values of a loaded record brought within range
};
// Save files larger than this are not save records (a real one is about 200 bytes).
inline constexpr std::size_t kMaxFileSize = 1 << 20;
// Reads `path`, which must be a regular file (a link to one is followed) of at most
// kMaxFileSize bytes, and nothing else: no file is created, moved or changed.
LoadResult read(const std::string& path);
// Reads `path` as start-up does. A damaged file is moved aside to "<path>.damaged" (or
// "<path>.damaged-2", ...: an earlier damaged copy is never overwritten) so that its bytes
// survive later saves.
LoadResult load(const std::string& path);
// Replaces the file atomically; false (and the reason) when it could not be written, in which
// case the previous file is left as it was.
bool store(const std::string& path, const SaveData& data, std::string* error = nullptr);

}  // namespace save_file
}  // namespace StandardAssets
