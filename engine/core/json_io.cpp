// JSON parsing with file, line and column in every syntax error.
#include "engine/core/json_io.h"

#include <fstream>
#include <sstream>

#include "engine/core/log.h"

namespace engine {

namespace {

// Line and column (both from 1) of the byte before `byte` (the library's offsets count from 1).
std::string lineAndColumn(const std::string& text, std::size_t byte) {
  std::size_t upTo = std::min<std::size_t>(byte == 0 ? 0 : byte - 1, text.size());
  int line = 1, column = 1;
  for (std::size_t i = 0; i < upTo; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

// The offset (from 1) where nesting first goes deeper than `limit`, or 0. Brackets inside
// strings do not count. The library's parser itself is not recursive, but copying, printing
// and building objects from a value are.
std::size_t tooDeepAt(const std::string& text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return i + 1;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return 0;
}

}  // namespace

std::optional<nlohmann::json> parseJson(const std::string& text, const std::string& file) {
  if (std::size_t at = tooDeepAt(text, kMaxJsonDepth)) {
    Log::error(format("%s:%s: malformed JSON: nested deeper than %d levels", file.c_str(),
                      lineAndColumn(text, at + 1).c_str(), kMaxJsonDepth));
    return std::nullopt;
  }
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    std::string what = e.what();
    auto colon = what.find("syntax error");
    Log::error(format("%s:%s: malformed JSON: %s", file.c_str(), lineAndColumn(text, e.byte).c_str(),
                      (colon == std::string::npos ? what : what.substr(colon)).c_str()));
    return std::nullopt;
  } catch (const nlohmann::json::exception& e) {
    // A number beyond the range of a double, an invalid text encoding, ...
    Log::error(format("%s: malformed JSON: %s", file.c_str(), e.what()));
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
