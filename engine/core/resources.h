// The resource store: named assets found under the assets folder.
//
// An asset is a JSON file "<root>/<name>.json" whose "type" names a registered asset class;
// its other keys are the fields the class describes. load<T>(name) gives the asset when it
// exists and is a T, and none otherwise (a broken file is logged with its line and column).
// Loaded assets are shared: every load of a name returns the same object.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class Fields;

class Asset {
 public:
  virtual ~Asset() = default;
  virtual const char* typeName() const { return "Asset"; }
  virtual void describe(Fields&) {}
  // Called once all fields are read (build GPU data, derived tables, ...).
  virtual void loaded() {}
  std::string name;
  std::string source;  // file it was read from, empty for assets made in code
};

#define KM_ASSET(Name)                                         \
 public:                                                      \
  static constexpr const char* typeNameOf() { return #Name; } \
  const char* typeName() const override { return typeNameOf(); }

class ResourceStore {
 public:
  explicit ResourceStore(std::string root = "");
  const std::string& root() const { return root_; }
  void setRoot(std::string root);

  template <class T>
  void registerType() {
    factories_[T::typeNameOf()] = [] { return std::make_shared<T>(); };
  }
  bool knowsType(const std::string& typeName) const { return factories_.count(typeName) > 0; }

  template <class T>
  std::shared_ptr<T> load(const std::string& name) {
    return std::dynamic_pointer_cast<T>(loadAny(name));
  }
  std::shared_ptr<Asset> loadAny(const std::string& name);
  // Puts an asset made in code under a name (procedural meshes, test fixtures).
  void add(const std::string& name, std::shared_ptr<Asset> asset);
  void forget(const std::string& name);
  void clearCache();

  // Full path of a file in the store, e.g. path("Fonts/Title", ".ttf"); empty when no root.
  std::string path(const std::string& name, const std::string& extension) const;
  bool fileExists(const std::string& name, const std::string& extension) const;
  std::optional<std::string> readFile(const std::string& name, const std::string& extension) const;
  std::optional<std::vector<unsigned char>> readBytes(const std::string& relativePath) const;

 private:
  std::string root_;
  std::map<std::string, std::function<std::shared_ptr<Asset>()>> factories_;
  std::map<std::string, std::shared_ptr<Asset>> cache_;
  std::map<std::string, bool> failed_;  // names already reported as broken
};


}  // namespace engine
