// The resource store; see resources.h.
#include "engine/core/resources.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/fields.h"
#include "engine/core/json_io.h"
#include "engine/core/log.h"

namespace engine {

// Turns asset names into shared objects by reading JSON files under a root folder. loadAny looks
// in the cache, then among the names known to be broken, and only then parses the file, creates
// the object through the factory for its type and lets it describe its fields. An edited file is
// read again only once forget, clearCache or setRoot has dropped what was remembered about its
// name.
ResourceStore::ResourceStore(std::string root) : root_(std::move(root)) {}

void ResourceStore::setRoot(std::string root) {
  root_ = std::move(root);
  // Names are relative to the root, so both cached assets and remembered failures may mean other
  // files now.
  clearCache();
}

void ResourceStore::clearCache() {
  cache_.clear();
  failed_.clear();
}

void ResourceStore::add(const std::string& name, std::shared_ptr<Asset> asset) {
  if (asset) asset->name = name;
  cache_[name] = std::move(asset);
}

void ResourceStore::forget(const std::string& name) {
  cache_.erase(name);
  failed_.erase(name);
}

std::string ResourceStore::path(const std::string& name, const std::string& extension) const {
  if (root_.empty()) return {};
  return root_ + "/" + name + extension;
}

bool ResourceStore::fileExists(const std::string& name, const std::string& extension) const {
  std::string p = path(name, extension);
  // The error code overload reports a failed lookup as false instead of throwing.
  std::error_code ec;
  return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

std::optional<std::string> ResourceStore::readFile(const std::string& name, const std::string& extension) const {
  if (!fileExists(name, extension)) return std::nullopt;
  std::ifstream in(path(name, extension), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::optional<std::vector<unsigned char>> ResourceStore::readBytes(const std::string& relativePath) const {
  if (root_.empty()) return std::nullopt;
  std::ifstream in(root_ + "/" + relativePath, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::shared_ptr<Asset> ResourceStore::loadAny(const std::string& name) {
  if (auto it = cache_.find(name); it != cache_.end()) return it->second;
  if (failed_.count(name)) return nullptr;
  // A missing file is not put in failed_, so one that appears later is found by the next load.
  auto text = readFile(name, ".json");
  if (!text) return nullptr;  // absent: none, and nothing to report
  std::string file = path(name, ".json");
  auto json = parseJson(*text, file);
  if (!json) {
    failed_[name] = true;
    return nullptr;
  }
  // The object test has to come first: indexing an object without the key adds a null, which fails
  // the string test, while indexing a number or string would throw.
  if (!json->is_object() || !(*json)["type"].is_string()) {
    Log::error(file + ": an asset file needs a \"type\"");
    failed_[name] = true;
    return nullptr;
  }
  std::string type = (*json)["type"].get<std::string>();
  auto factory = factories_.find(type);
  if (factory == factories_.end()) {
    Log::error(file + ": unknown asset type \"" + type + "\"");
    failed_[name] = true;
    return nullptr;
  }
  std::shared_ptr<Asset> asset = factory->second();
  asset->name = name;
  asset->source = file;
  // Cache first, so that assets referring to each other in a cycle end.
  cache_[name] = asset;
  LoadContext ctx(nullptr, this, file);
  try {
    JsonFieldReader reader(*json, ctx);
    asset->describe(reader);
    reader.reportUnknown({"type"});
  } catch (const nlohmann::json::exception& e) {
    // Every value is checked before it is taken; this is the net under that rule.
    Log::error(file + ": unusable value: " + e.what());
    // The asset was cached before its fields were read, so the half-read object has to be taken
    // out again.
    cache_.erase(name);
    failed_[name] = true;
    return nullptr;
  }
  asset->loaded();
  return asset;
}

}  // namespace engine
