// Scene and template files: trees of scene objects with their components.
//
//   { "type": "Template",            (or "Scene")
//     "objects": [
//       { "id": 1, "name": "Crate", "layer": 7, "active": true,
//         "position": [0, 0, 0], "rotation": [0, 45, 0], "scale": [1, 1, 1],
//         "components": [ { "type": "BoxCollider", "id": 2, "enabled": true, "size": [1, 1, 1] } ],
//         "children": [ ... ] } ] }
//
// "rotation" takes three Euler degrees or a quaternion x, y, z, w. References between objects
// and components of one file go by id. The whole tree is built and its references resolved
// before any component's creation step runs. Errors (unknown component or field, a dangling
// id, a malformed value) name the file, the object and the field; the loader logs them and
// goes on without that piece.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/object.h"
#include "engine/core/resources.h"

namespace engine {

class World;
class SceneObject;

// A tree of objects to instantiate as a copy, as often as wanted.
class Template : public Asset {
  KM_ASSET(Template)
 public:
  void describe(Fields& f) override;
  nlohmann::json objects = nlohmann::json::array();  // the "objects" list of the file
};

// Templates used inside templates nest at most this deep, and objects (counted through the
// templates they use) at most kMaxObjectDepth.
inline constexpr int kMaxTemplateDepth = 16;
inline constexpr int kMaxObjectDepth = 200;

// Marks the template `name` as being built for as long as it lives (on this thread). It fails,
// with problem() naming the chain of templates, when that template is already being built
// further out (it would include itself for ever) or when the chain is deeper than
// kMaxTemplateDepth.
class TemplateUse {
 public:
  explicit TemplateUse(const std::string& name);
  ~TemplateUse();
  TemplateUse(const TemplateUse&) = delete;
  TemplateUse& operator=(const TemplateUse&) = delete;
  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  std::string problem_;
};

// Builds the objects of an "objects" list under `parent` (top level when null) and returns
// the top-level objects built. `externals` resolves {"external": k} references.
std::vector<SceneObject*> buildObjects(World& world, const nlohmann::json& objects,
                                       const std::string& file, SceneObject* parent,
                                       const std::vector<Object*>* externals = nullptr,
                                       int* errorCount = nullptr);

// Writes the object and everything below it as one entry of an "objects" list. References to
// objects outside the tree are written as {"external": k} with the target appended to
// `externals` when given, and as null otherwise.
nlohmann::json writeObjectTree(SceneObject& root, std::vector<Object*>* externals = nullptr);

// A scene builder that builds the scene file "<assetName>.json" of the resource store.
void buildSceneFromAsset(World& world, const std::string& assetName);

// Registers the Template asset type (the world does this itself).
void registerTemplateAsset(ResourceStore& store);

}  // namespace engine
