// Fuzz harness: the save file reader. Whatever the bytes, decoding ends with a record or an
// error; a record read back re-encodes to bytes that decode to the same record, and the range
// rules leave every value within its meaning.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/save_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace StandardAssets;
  std::vector<unsigned char> bytes(data, data + size);
  save_file::Decoded d = save_file::decode(bytes);
  if (!d.ok) {
    if (d.error.empty() || !(d.data == SaveData{})) std::abort();
    return 0;
  }
  save_file::Decoded again = save_file::decode(save_file::encode(d.data));
  if (!again.ok || !(again.data == d.data)) std::abort();
  SaveData kept = d.data;
  keepInRange(kept);
  if (kept.level < 0 || kept.level > kMaxLevel || kept.coins < 0 || kept.levelStarts < 0 ||
      kept.currentBlobEv < kMinBlobEv || kept.currentBlobEv > kMaxBlobEv || !keepInRange(kept).empty())
    std::abort();
  return 0;
}
