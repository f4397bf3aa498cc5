// The save file's bytes, the reader's tolerance and its handling of damaged files.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "framework/print_save.h"
#include "framework/save_data.h"
#include "fixture.h"

using namespace StandardAssets;
using fwtest::FrameworkTest;

namespace {

// A length byte followed by the characters: "level" becomes 5 and its five letters. Valid below
// 128 characters; longer strings need a second length byte, which this helper does not write.
std::vector<unsigned char> lps(const std::string& s) {
  std::vector<unsigned char> out;
  out.push_back(static_cast<unsigned char>(s.size()));
  for (char c : s) out.push_back(static_cast<unsigned char>(c));
  return out;
}
void append(std::vector<unsigned char>& out, const std::vector<unsigned char>& more) {
  out.insert(out.end(), more.begin(), more.end());
}
// Least significant byte first: 250 becomes FA 00 00 00. The cast to unsigned makes the shifts
// well defined for negative values, so -1 gives four FF bytes.
void i32(std::vector<unsigned char>& out, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(std::uint32_t(v) >> (8 * i)));
}

// The file as written by hand from the format's description, with any library name.
std::vector<unsigned char> handWritten(const std::string& library, bool accepted, int starts, int level,
                                       int coins, int blob) {
  // Built without the encoder, so a mistake there cannot hide in the expected bytes. The 17 bytes
  // of this first block and the 5 that follow put the length of the library name at offset 22,
  // which other tests rely on.
  std::vector<unsigned char> b{0};
  i32(b, 1);
  i32(b, -1);
  i32(b, 1);
  i32(b, 0);
  b.push_back(12);
  i32(b, 2);
  append(b, lps(library));
  b.push_back(5);
  i32(b, 1);
  append(b, lps("StandardAssets.SaveData"));
  i32(b, 5);
  // The names, the type bytes and the values below must keep the same member order, and their
  // number must match the 5 written just above.
  for (const char* m : {"privacyPolicyAccepted", "levelStarts", "level", "coins", "currentBlobEv"}) append(b, lps(m));
  for (int i = 0; i < 5; ++i) b.push_back(0);
  // One type byte per member: 1 for the bool, 8 for the four ints.
  for (unsigned char t : {1, 8, 8, 8, 8}) b.push_back(t);
  i32(b, 2);
  b.push_back(accepted ? 1 : 0);
  i32(b, starts);
  i32(b, level);
  i32(b, coins);
  i32(b, blob);
  b.push_back(11);
  return b;
}

}  // namespace

TEST(SaveFileFormat, EncodesTheExampleRecordByteForByte) {
  SaveData d{true, 7, 3, 250, 4};
  std::vector<unsigned char> bytes = save_file::encode(d);
  EXPECT_EQ(bytes, handWritten(save_file::kLibraryName, true, 7, 3, 250, 4));
  const std::size_t L = std::string(save_file::kLibraryName).size();
  // 148 is all but the library name: 130 bytes up to the values, 17 of values (one for the bool,
  // four for each int) and the end byte.
  ASSERT_EQ(bytes.size(), 148 + L);
  const std::vector<unsigned char> tail{0x01, 0x07, 0, 0, 0, 0x03, 0, 0, 0, 0xFA, 0, 0, 0, 0x04, 0, 0, 0, 0x0B};
  EXPECT_EQ(std::vector<unsigned char>(bytes.end() - 18, bytes.end()), tail);
}

// The library name belongs to whoever wrote the file and must not matter to the reader, whatever
// its length.
TEST(SaveFileFormat, ReadsFilesOfOtherWritersAndRoundTrips) {
  // Another library name, including one long enough for a two-byte length prefix.
  for (const std::string& library : {std::string("Other.Assembly, Version=1.0.0.0"), std::string(200, 'x')}) {
    std::vector<unsigned char> b;
    if (library.size() < 128) {
      b = handWritten(library, true, 7, 3, 250, 4);
    } else {
      // lps cannot write 200 characters, so the file is built with an empty name and patched. The
      // length goes in as seven bits at a time, low bits first: 200 & 0x7F is 72, with the top bit
      // set C8, and 200 >> 7 is 01.
      b = handWritten("", true, 7, 3, 250, 4);
      // Replace the empty library name (length byte 0 at offset 22) by a long one.
      std::vector<unsigned char> name{static_cast<unsigned char>(0x80 | (library.size() & 0x7F)),
                                      static_cast<unsigned char>(library.size() >> 7)};
      name.insert(name.end(), library.begin(), library.end());
      b.erase(b.begin() + 22);
      b.insert(b.begin() + 22, name.begin(), name.end());
    }
    save_file::Decoded d = save_file::decode(b);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.data, (SaveData{true, 7, 3, 250, 4}));
  }
  // The format keeps extreme and negative values as they are; bringing them into range is left to
  // Load. The smallest int is written as a subtraction because 2147483648 does not fit an int.
  for (const SaveData& d : {SaveData{}, SaveData{false, 0, -1, 2147483647, -2147483647 - 1}}) {
    save_file::Decoded back = save_file::decode(save_file::encode(d));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.data, d);
  }
}

TEST(SaveFileFormat, RejectsWhatIsNotASaveRecord) {
  const std::vector<unsigned char> good = save_file::encode(SaveData{true, 7, 3, 250, 4});
  // With the three letters of "Lib" the class name starts at offset 32, so the changed byte lies
  // inside it and the length before it stays right.
  std::vector<unsigned char> otherClass = handWritten("Lib", false, 1, 2, 3, 4);
  otherClass[33 + 3] = 'X';  // "StandardAssets.SaveData" -> "StaXdardAssets..."
  std::vector<unsigned char> wrongType = good;
  // The primitive type of levelStarts (the second of the five type bytes) becomes Single.
  const std::size_t typesAt = good.size() - 1 - 17 - 4 - 5;
  wrongType[typesAt + 1] = 11;
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* needle;
  };
  // The first cut takes the end byte and the whole last int. The second leaves all the values
  // intact, and the record is still refused.
  const std::vector<Case> cases = {
      {"empty", {}, "empty"},
      {"truncated in the values", std::vector<unsigned char>(good.begin(), good.end() - 5), "truncated"},
      {"truncated before the end record", std::vector<unsigned char>(good.begin(), good.end() - 1), "truncated"},
      {"not a stream", {'h', 'e', 'l', 'l', 'o'}, "not a serialisation stream"},
      {"another class", otherClass, "class"},
      {"member of another type", wrongType, "levelStarts"},
  };
  for (const Case& c : cases) {
    save_file::Decoded d = save_file::decode(c.bytes);
    EXPECT_FALSE(d.ok) << c.what;
    EXPECT_NE(d.error.find(c.needle), std::string::npos) << c.what << ": " << d.error;
    // On failure the caller gets the defaults, not the values read before the error.
    EXPECT_EQ(d.data, SaveData{}) << c.what;
  }
}

class SaveFileOnDisk : public FrameworkTest {};

// Writing goes through a temporary file beside the save, so a failed write cannot leave the save
// half written.
TEST_F(SaveFileOnDisk, SaveReplacesTheFileWholeAndKeepsItWhenWritingFails) {
  SA::Hide::Load();
  EXPECT_FALSE(std::filesystem::exists(savePath()));  // no file until the first save
  EXPECT_EQ(*SA::SaveData, SaveData{});
  SA::SaveData->level = 3;
  SA::Save();
  // The 2 is the default of currentBlobEv; the test itself set the level alone.
  EXPECT_EQ(fwtest::readBytes(savePath()), save_file::encode(SaveData{false, 0, 3, 0, 2}));
  // Must match the name Save builds, which includes the process id; the second half of the test
  // blocks exactly this path.
  const std::string temp = savePath() + ".tmp-" + std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator(dataDir))
    EXPECT_EQ(entry.path().filename(), "save.data") << "nothing but the save is left";

  // The temporary file cannot be created (its name is taken by a folder): the save fails, is
  // logged, and the old file stays.
  std::filesystem::create_directories(temp + "/blocker");
  SA::SaveData->level = 4;
  SA::Save();
  EXPECT_EQ(capture->count(engine::LogLevel::error, "cannot save"), 1);
  // Memory holds level 4 by now, but the file must still hold the complete record with level 3.
  EXPECT_EQ(fwtest::readBytes(savePath()), save_file::encode(SaveData{false, 0, 3, 0, 2}));
}

TEST_F(SaveFileOnDisk, DamagedOrTruncatedFileIsKeptAsideAndAFreshRecordUsed) {
  const std::vector<unsigned char> good = save_file::encode(SaveData{true, 7, 3, 250, 4});
  // 40 bytes end well before the values, which start at 130 plus the length of the library name.
  // The other case is no stream at all.
  for (const auto& bytes : {std::vector<unsigned char>(good.begin(), good.begin() + 40),
                            std::vector<unsigned char>{'g', 'a', 'r', 'b', 'a', 'g', 'e'}}) {
    // Each pass needs an empty folder: with the last pass's ".damaged" still there, this pass's
    // copy would get another name.
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
    capture->clear();
    SA::Hide::ClearHubs();
    fwtest::writeBytes(savePath(), bytes);
    SA::Hide::Load();
    EXPECT_EQ(*SA::SaveData, SaveData{});
    EXPECT_EQ(capture->count(engine::LogLevel::warning, savePath()), 1);
    EXPECT_EQ(fwtest::readBytes(savePath() + ".damaged"), bytes);
    // The damaged file has been moved away, not copied, so the next save finds the path free.
    EXPECT_FALSE(std::filesystem::exists(savePath()));
    // A later save writes a new file and leaves the damaged copy alone.
    SA::SaveData->coins = 5;
    SA::Save();
    EXPECT_EQ(fwtest::readBytes(savePath() + ".damaged"), bytes);
    EXPECT_EQ(fwtest::readBytes(savePath()), save_file::encode(SaveData{false, 0, 0, 5, 2}));
    // A second damaged file does not overwrite the first copy.
    fwtest::writeBytes(savePath(), {1, 2, 3});
    SA::Hide::Load();
    EXPECT_EQ(fwtest::readBytes(savePath() + ".damaged"), bytes);
    EXPECT_EQ(fwtest::readBytes(savePath() + ".damaged-2"), (std::vector<unsigned char>{1, 2, 3}));
  }
}

// With loadSaveData off the game still counts in memory, so the win takes the level from 0 to 1,
// while the file on disk keeps every byte.
TEST_F(SaveFileOnDisk, LoadSaveDataOffNeitherReadsNorWrites) {
  const std::vector<unsigned char> existing = save_file::encode(SaveData{true, 7, 3, 250, 4});
  fwtest::writeBytes(savePath(), existing);
  useSettings()->loadSettings.loadSaveData = false;
  SA::Hide::Load();
  EXPECT_EQ(*SA::SaveData, SaveData{});
  // Sets the flag directly so that EndGame is accepted without a StartGame.
  SA::IsGame(true);
  SA::EndGame(true, 0, false, false);
  EXPECT_EQ(SA::SaveData->level, 1);
  EXPECT_EQ(fwtest::readBytes(savePath()), existing);
}

TEST_F(SaveFileOnDisk, PrintSaveShowsTheRecordAsStartUpLoadsIt) {
  fwtest::writeBytes(savePath(), handWritten("Any.Library", true, 7, 3, 250, 4));
  std::ostringstream out;
  // The fixture's world is gone before printSave runs, which gets the folder and two streams and
  // nothing of this test's world. TearDown copes with the empty pointer.
  world.reset();
  std::ostringstream err;
  EXPECT_EQ(printSave(dataDir, "", out, err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(out.str(), "privacyPolicyAccepted=true\nlevelStarts=7\nlevel=3\ncoins=250\ncurrentBlobEv=4\n");
}

namespace {

// Wraps records in the same 17-byte start and the same end byte as handWritten, so a case spells
// out just the records it is about.
std::vector<unsigned char> streamOf(std::initializer_list<std::vector<unsigned char>> records) {
  std::vector<unsigned char> b{0};
  for (std::int32_t v : {1, -1, 1, 0}) i32(b, v);
  for (const auto& r : records) append(b, r);
  b.push_back(11);
  return b;
}
// Single bytes first, then the 4-byte ints: {15}, {5, 3} gives 0F, 05 00 00 00, 03 00 00 00.
std::vector<unsigned char> bytesOf(std::initializer_list<int> small, std::initializer_list<std::int32_t> words = {}) {
  std::vector<unsigned char> b;
  for (int v : small) b.push_back(static_cast<unsigned char>(v));
  for (std::int32_t w : words) i32(b, w);
  return b;
}
// A class "X" with one member "m" of binary type `binaryType` (and primitive type `primitive`).
std::vector<unsigned char> classX(int binaryType, int primitive = -1) {
  std::vector<unsigned char> b{5};
  i32(b, 1);
  append(b, lps("X"));
  i32(b, 1);
  append(b, lps("m"));
  b.push_back(static_cast<unsigned char>(binaryType));
  // Left out when negative: classX(1) writes the binary type alone, classX(0, 17) adds the
  // primitive type after it.
  if (primitive >= 0) b.push_back(static_cast<unsigned char>(primitive));
  i32(b, 2);
  return b;
}

}  // namespace

// Records whose counts claim more than the bytes hold, or overflow when added: each is refused
// at once, without a long loop or an overflow.
TEST(SaveFileFormat, CountsBeyondTheBytesPresentAreDamage) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    const char* needle;
  };
  // An array of INT_MAX elements with no data must fail on its length, before any loop over the
  // elements. A null run of 0 would make no progress through the array's two slots, and one of
  // INT_MAX could overflow when added to a position.
  const std::vector<Case> cases = {
      {"primitive array longer than the file", streamOf({bytesOf({15}, {5, INT_MAX}), {8}}), "bad array length"},
      {"array of Null values", streamOf({bytesOf({15}, {5, 3}), {17, 0, 0, 0}}), "array of Null values"},
      {"no nulls in a null run", streamOf({bytesOf({16}, {5, 2}), {13, 0}}), "bad null count 0"},
      {"null run past the array's end", streamOf({bytesOf({16}, {5, 2}), bytesOf({14}, {INT_MAX})}), "bad null count"},
      {"negative null run for a member", streamOf({classX(1), bytesOf({14}, {INT_MIN})}), "bad null count -2147483648"},
      {"member of primitive type Null", streamOf({classX(0, 17)}), "member of primitive type Null"},
  };
  for (const Case& c : cases) {
    save_file::Decoded d = save_file::decode(c.bytes);
    EXPECT_FALSE(d.ok) << c.what;
    EXPECT_NE(d.error.find(c.needle), std::string::npos) << c.what << ": " << d.error;
  }
}

// Values outside their meaning are brought within it, each with a warning naming the field.
TEST_F(SaveFileOnDisk, ValuesOutOfRangeAreKeptWithinTheirMeaning) {
  // `stored` goes to disk unchanged, since encode does not limit values; `used` is what Load must
  // make of it. The other fields must come through untouched.
  struct Case {
    SaveData stored, used;
    const char* field;
  };
  // Negative levels, starts and coins become 0. A value beyond a limit moves to the nearest one:
  // currentBlobEv 9 becomes 6, and 0 becomes 2.
  const std::vector<Case> cases = {
      {{true, 1, INT_MAX, 10, 3}, {true, 1, kMaxLevel, 10, 3}, "level 2147483647"},
      {{true, 1, -7, 10, 3}, {true, 1, 0, 10, 3}, "level -7"},
      {{true, INT_MIN, 2, 10, 3}, {true, 0, 2, 10, 3}, "levelStarts -2147483648"},
      {{true, 1, 2, -500, 3}, {true, 1, 2, 0, 3}, "coins -500"},
      {{true, 1, 2, 10, 9}, {true, 1, 2, 10, 6}, "currentBlobEv 9"},
      {{true, 1, 2, 10, 0}, {true, 1, 2, 10, 2}, "currentBlobEv 0"},
  };
  for (const Case& c : cases) {
    capture->clear();
    SA::Hide::ClearHubs();
    fwtest::writeBytes(savePath(), save_file::encode(c.stored));
    SA::Hide::Load();
    EXPECT_EQ(*SA::SaveData, c.used) << c.field;
    EXPECT_EQ(capture->count(engine::LogLevel::warning, c.field), 1) << c.field;
  }
  // At the top a won level stays there instead of wrapping round.
  SA::Hide::ClearHubs();
  // A win would add one to kMaxLevel; both the record in memory and the file written by the win
  // must stay at the limit.
  fwtest::writeBytes(savePath(), save_file::encode(SaveData{true, 0, kMaxLevel, 0, 2}));
  SA::Hide::Load();
  SA::IsGame(true);
  SA::EndGame(true, 0, false, false);
  EXPECT_EQ(SA::SaveData->level, kMaxLevel);
  EXPECT_EQ(save_file::decode(fwtest::readBytes(savePath())).data.level, kMaxLevel);
}

// A save path that is no regular file is not read (a FIFO would block start-up, a device would
// be read for ever) and not written over; a file far too large is kept aside unread.
TEST_F(SaveFileOnDisk, SavePathThatIsNoSaveFileIsNeitherReadWholeNorOverwritten) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    // True when the file is moved to ".damaged" and saving goes on; false when the path is left
    // alone and saving is refused.
    bool keptAside;
  };
  const std::vector<Case> cases = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
      {"folder", [](const std::string& p) { std::filesystem::create_directories(p + "/inside"); }, false},
      {"link to a device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }, false},
      {"2 GB file", [](const std::string& p) {
         // The file starts with a valid record, so its size is the one thing wrong with it.
         fwtest::writeBytes(p, save_file::encode(SaveData{true, 1, 5, 10, 3}));
         std::filesystem::resize_file(p, 2ull << 30);  // sparse: no disk used
       }, true},
  };
  for (const Case& c : cases) {
    // Removes what the last pass put at the save path; for the link this removes the link and not
    // the device.
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
    capture->clear();
    SA::Hide::ClearHubs();
    c.make(savePath());
    SA::Hide::Load();
    EXPECT_EQ(*SA::SaveData, SaveData{}) << c.what;
    SA::SaveData->coins = 5;
    SA::Save();
    if (c.keptAside) {
      EXPECT_TRUE(std::filesystem::exists(savePath() + ".damaged")) << c.what;
      EXPECT_EQ(fwtest::readBytes(savePath()), save_file::encode(SaveData{false, 0, 0, 5, 2})) << c.what;
    } else {
      // Each message is counted over the load and the save together, so neither step may repeat
      // it.
      EXPECT_EQ(capture->count(engine::LogLevel::error, "not a regular file"), 1) << c.what;
      EXPECT_EQ(capture->count(engine::LogLevel::error, "not saving"), 1) << c.what;
      // The check follows links, so the link to the device does not count as a regular file; had
      // the save replaced it with a file, this would fail.
      EXPECT_FALSE(std::filesystem::is_regular_file(savePath())) << c.what << " is left as it was";
    }
  }
}
