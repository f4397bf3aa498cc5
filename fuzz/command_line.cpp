// Fuzz harness: the command line. The input is split at zero bytes into arguments; parsing
// accepts them or refuses them with a message, and never crashes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"knotmerge"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(char(data[i]));
    }
  }
  if (!current.empty()) args.push_back(current);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  km::CommandLine cl;
  std::string error;
  bool ok = km::parseCommandLine(int(args.size()), argv.data(), cl, error);
  if (ok != error.empty()) std::abort();  // a refusal always says why, and only a refusal does
  if (ok && (cl.width < 64 || cl.height < 64 || (cl.levels >= 0 && !cl.autoplay))) std::abort();
  return 0;
}
