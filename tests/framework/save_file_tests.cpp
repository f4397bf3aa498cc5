// The save file's bytes, the reader's tolerance and its handling of damaged files.
#include <gtest/gtest.h>

#include <sstream>

#include "framework/print_save.h"
#include "framework/save_data.h"
#include "fixture.h"

using namespace StandardAssets;
using fwtest::FrameworkTest;

namespace {

std::vector<unsigned char> lps(const std::string& s) {
  std::vector<unsigned char> out;
  out.push_back(static_cast<unsigned char>(s.size()));
  for (char c : s) out.push_back(static_cast<unsigned char>(c));
  return out;
}
void append(std::vector<unsigned char>& out, const std::vector<unsigned char>& more) {
  out.insert(out.end(), more.begin(), more.end());
}
void i32(std::vector<unsigned char>& out, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(std::uint32_t(v) >> (8 * i)));
}

// The file as written by hand from the format's description, with any library name.
std::vector<unsigned char> handWritten(const std::string& library, bool accepted, int starts, int level,
                                       int coins, int blob) {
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
  for (const char* m : {"privacyPolicyAccepted", "levelStarts", "level", "coins", "currentBlobEv"}) append(b, lps(m));
  for (int i = 0; i < 5; ++i) b.push_back(0);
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
  ASSERT_EQ(bytes.size(), 148 + L);
  const std::vector<unsigned char> tail{0x01, 0x07, 0, 0, 0, 0x03, 0, 0, 0, 0xFA, 0, 0, 0, 0x04, 0, 0, 0, 0x0B};
  EXPECT_EQ(std::vector<unsigned char>(bytes.end() - 18, bytes.end()), tail);
}

TEST(SaveFileFormat, ReadsFilesOfOtherWritersAndRoundTrips) {
  // Another library name, including one long enough for a two-byte length prefix.
  for (const std::string& library : {std::string("Other.Assembly, Version=1.0.0.0"), std::string(200, 'x')}) {
    std::vector<unsigned char> b;
    if (library.size() < 128) {
      b = handWritten(library, true, 7, 3, 250, 4);
    } else {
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
  for (const SaveData& d : {SaveData{}, SaveData{false, 0, -1, 2147483647, -2147483647 - 1}}) {
    save_file::Decoded back = save_file::decode(save_file::encode(d));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.data, d);
  }
}

TEST(SaveFileFormat, RejectsWhatIsNotASaveRecord) {
  const std::vector<unsigned char> good = save_file::encode(SaveData{true, 7, 3, 250, 4});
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
    EXPECT_EQ(d.data, SaveData{}) << c.what;
  }
}

class SaveFileOnDisk : public FrameworkTest {};

TEST_F(SaveFileOnDisk, SaveReplacesTheFileWholeAndKeepsItWhenWritingFails) {
  SA::Hide::Load();
  EXPECT_FALSE(std::filesystem::exists(savePath()));  // no file until the first save
  EXPECT_EQ(*SA::SaveData, SaveData{});
  SA::SaveData->level = 3;
  SA::Save();
  EXPECT_EQ(fwtest::readBytes(savePath()), save_file::encode(SaveData{false, 0, 3, 0, 2}));
  EXPECT_FALSE(std::filesystem::exists(savePath() + ".tmp"));

  // The temporary file cannot be created (its name is taken by a folder): the save fails, is
  // logged, and the old file stays.
  std::filesystem::create_directories(savePath() + ".tmp/blocker");
  SA::SaveData->level = 4;
  SA::Save();
  EXPECT_EQ(capture->count(engine::LogLevel::error, "cannot save"), 1);
  EXPECT_EQ(fwtest::readBytes(savePath()), save_file::encode(SaveData{false, 0, 3, 0, 2}));
}

TEST_F(SaveFileOnDisk, DamagedOrTruncatedFileIsKeptAsideAndAFreshRecordUsed) {
  const std::vector<unsigned char> good = save_file::encode(SaveData{true, 7, 3, 250, 4});
  for (const auto& bytes : {std::vector<unsigned char>(good.begin(), good.begin() + 40),
                            std::vector<unsigned char>{'g', 'a', 'r', 'b', 'a', 'g', 'e'}}) {
    std::filesystem::remove_all(dataDir);
    std::filesystem::create_directories(dataDir);
    capture->clear();
    SA::Hide::ResetForTests();
    fwtest::writeBytes(savePath(), bytes);
    SA::Hide::Load();
    EXPECT_EQ(*SA::SaveData, SaveData{});
    EXPECT_EQ(capture->count(engine::LogLevel::warning, savePath()), 1);
    EXPECT_EQ(fwtest::readBytes(savePath() + ".damaged"), bytes);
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

TEST_F(SaveFileOnDisk, LoadSaveDataOffNeitherReadsNorWrites) {
  const std::vector<unsigned char> existing = save_file::encode(SaveData{true, 7, 3, 250, 4});
  fwtest::writeBytes(savePath(), existing);
  useSettings()->loadSettings.loadSaveData = false;
  SA::Hide::Load();
  EXPECT_EQ(*SA::SaveData, SaveData{});
  SA::IsGame(true);
  SA::EndGame(true, 0, false, false);
  EXPECT_EQ(SA::SaveData->level, 1);
  EXPECT_EQ(fwtest::readBytes(savePath()), existing);
}

TEST_F(SaveFileOnDisk, PrintSaveShowsTheRecordAsStartUpLoadsIt) {
  fwtest::writeBytes(savePath(), handWritten("Any.Library", true, 7, 3, 250, 4));
  std::ostringstream out;
  world.reset();
  EXPECT_EQ(printSave(dataDir, "", out), 0);
  EXPECT_EQ(out.str(), "privacyPolicyAccepted=true\nlevelStarts=7\nlevel=3\ncoins=250\ncurrentBlobEv=4\n");
}
