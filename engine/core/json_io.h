// JSON parsing with errors that name the file, the line and the column.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// Parses `text`; on a syntax error logs "<file>:<line>:<column>: <what>" and returns nothing.
std::optional<nlohmann::json> parseJson(const std::string& text, const std::string& file);
std::optional<nlohmann::json> readJsonFile(const std::string& path);

}  // namespace engine
