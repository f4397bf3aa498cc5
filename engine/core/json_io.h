// JSON parsing with errors that name the file, the line and the column.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// Arrays and objects nested deeper than this are refused.
inline constexpr int kMaxJsonDepth = 512;

// Parses `text`; on any error (syntax, a number out of range, nesting beyond kMaxJsonDepth)
// logs "<file>:<line>:<column>: <what>" (or "<file>: <what>") and returns nothing.
std::optional<nlohmann::json> parseJson(const std::string& text, const std::string& file);
std::optional<nlohmann::json> readJsonFile(const std::string& path);

}  // namespace engine
