// JSON parsing with file, line and column in every syntax error.
#include "engine/core/json_io.h"

#include <fstream>
#include <sstream>

#include "engine/core/log.h"

namespace engine {

std::optional<nlohmann::json> parseJson(const std::string& text, const std::string& file) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // Turn the byte offset into a line and a column (both from 1).
    std::size_t upTo = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    int line = 1, column = 1;
    for (std::size_t i = 0; i < upTo; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string what = e.what();
    auto colon = what.find("syntax error");
    Log::error(format("%s:%d:%d: malformed JSON: %s", file.c_str(), line, column,
                      (colon == std::string::npos ? what : what.substr(colon)).c_str()));
    return std::nullopt;
  }
}

std::optional<nlohmann::json> readJsonFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return parseJson(ss.str(), path);
}

}  // namespace engine
