// Scene and template files; see scene_file.h.
#include "engine/core/scene_file.h"

#include <functional>

#include "engine/core/fields.h"
#include "engine/core/json_io.h"
#include "engine/core/layer_names.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/world.h"

namespace engine {

// Turns JSON lists of objects into live scene objects and writes them back in the same form.
// buildObjects drives a Builder, which recursively creates objects, attaches components, collects
// ids and notes each object's active flag; references are resolved and top-level objects activated
// only after the whole list has been walked. An entry that names a template gets a nested Builder
// with its own ids, and thread-wide counters stop endless nesting across such builds. Writing
// numbers the whole tree first and then emits it.
void Template::describe(Fields& f) { f("objects", objects); }

void registerTemplateAsset(ResourceStore& store) { store.registerType<Template>(); }

namespace {

// Templates being built, outermost first, and how deep objects nest, across nested builds
// (a component that instantiates a template while it is created builds inside a build).
thread_local std::vector<std::string> tTemplateChain;
thread_local int tObjectDepth = 0;

// Counts one level for the length of a build call, so that its early returns also give the level
// back.
struct DepthGuard {
  DepthGuard() { ++tObjectDepth; }
  ~DepthGuard() { --tObjectDepth; }
};

}  // namespace

TemplateUse::TemplateUse(const std::string& name) {
  bool repeated = false;
  for (const std::string& n : tTemplateChain) repeated = repeated || n == name;
  // The chain holds the templates already open, so with 16 of them a seventeenth is refused.
  if (repeated || int(tTemplateChain.size()) >= kMaxTemplateDepth) {
    std::string chain;
    for (const std::string& n : tTemplateChain) chain += "\"" + n + "\" -> ";
    chain += "\"" + name + "\"";
    problem_ = repeated ? "template \"" + name + "\" includes itself: " + chain
                        : "templates nested deeper than " + std::to_string(kMaxTemplateDepth) + ": " + chain;
    return;
  }
  tTemplateChain.push_back(name);
}

TemplateUse::~TemplateUse() {
  // A refused use pushed nothing, so popping here would remove the name of an enclosing template.
  if (ok()) tTemplateChain.pop_back();
}

namespace {

struct Builder {
  Builder(World& w, LoadContext c) : world(w), ctx(std::move(c)) {}
  World& world;
  LoadContext ctx;

  // Applies only the keys that are present. For an entry that uses a template this runs after the
  // template root's own placement was read, so the entry overrides what it names: giving only
  // "position" keeps the template's rotation and scale.
  void readPlacement(const Json& j, SceneObject& o) {
    Transform& t = o.transform();
    if (auto it = j.find("position"); it != j.end()) {
      Vec3 p = t.localPosition();
      ctx.fieldPath = "position";
      FieldCodec<Vec3>::read(*it, p, ctx);
      t.setLocalPosition(p);
    }
    if (auto it = j.find("rotation"); it != j.end()) {
      Quat r = t.localRotation();
      ctx.fieldPath = "rotation";
      FieldCodec<Quat>::read(*it, r, ctx);
      t.setLocalRotation(r);
    }
    if (auto it = j.find("scale"); it != j.end()) {
      Vec3 s = t.localScale();
      ctx.fieldPath = "scale";
      FieldCodec<Vec3>::read(*it, s, ctx);
      t.setLocalScale(s);
    }
    if (auto it = j.find("layer"); it != j.end()) {
      int layer = 0;
      ctx.fieldPath = "layer";
      if (it->is_string()) {
        // A layer the game named (engine/core/layer_names.h).
        if (std::optional<int> named = layerNamed(world, it->get<std::string>()))
          o.setLayer(*named);
        else
          ctx.error("no layer is named \"" + it->get<std::string>() + "\"");
      } else {
        FieldCodec<int>::read(*it, layer, ctx);
        if (layer < 0 || layer > 31)
          ctx.error("layer must be within 0..31");
        else
          o.setLayer(layer);
      }
    }
    ctx.fieldPath.clear();
  }

  void registerId(const Json& j, Object& target) {
    auto it = j.find("id");
    if (it == j.end()) return;
    ctx.fieldPath = "id";
    if (!it->is_number_integer()) {
      ctx.error("an id must be a whole number");
    } else if (!ctx.ids.emplace(it->get<std::int64_t>(), &target).second) {
      ctx.error("id " + it->dump() + " is used twice");
    }
    ctx.fieldPath.clear();
  }

  // Builds one entry; returns the object, or nullptr when the entry is unusable.
  SceneObject* build(const Json& j, SceneObject* parent) {
    DepthGuard depth;
    // The guard has already counted this entry, so 200 nested levels are built and the 201st is
    // refused. Objects of templates count too, because the counter is shared by nested builders.
    if (tObjectDepth > kMaxObjectDepth) {
      ctx.objectName.clear();
      ctx.error("objects nested deeper than " + std::to_string(kMaxObjectDepth) + " levels; the deeper ones are left out");
      return nullptr;
    }
    if (!j.is_object()) {
      ctx.objectName.clear();
      ctx.error("an object entry must be a JSON object, got " + j.dump().substr(0, 40));
      return nullptr;
    }
    std::string name = "Object";
    if (auto it = j.find("name"); it != j.end()) {
      // While the name itself is being read, an error must not be blamed on the object built
      // before this one.
      ctx.objectName = "?";
      ctx.fieldPath = "name";
      FieldCodec<std::string>::read(*it, name, ctx);
    }
    ctx.objectName = name;
    ctx.fieldPath.clear();

    SceneObject* o = nullptr;
    bool active = true;
    if (auto it = j.find("template"); it != j.end()) {
      // The template root's active flag comes back in active and serves as the default, which the
      // entry's own "active" key can replace below.
      o = buildFromTemplate(*it, parent, active);
      if (!o) return nullptr;
      // Without a name of its own the entry keeps the name from the template instead of the
      // fallback "Object".
      if (j.contains("name")) o->setName(name);
    } else {
      o = &world.createObject(name, parent);
    }
    if (auto it = j.find("active"); it != j.end()) {
      ctx.fieldPath = "active";
      FieldCodec<bool>::read(*it, active, ctx);
      ctx.fieldPath.clear();
    }
    // Nothing runs until the whole tree is built: top-level entries wait inactive.
    o->setActive(parent && !parent->activeInHierarchy() ? active : false);
    // The wanted flag is kept apart from the object's present state, so that the last passes of
    // buildObjects can apply it.
    pendingActive.push_back({o, active});
    registerId(j, *o);
    readPlacement(j, *o);

    if (auto it = j.find("components"); it != j.end()) {
      if (!it->is_array()) {
        ctx.fieldPath = "components";
        ctx.error("expected a list of components");
        ctx.fieldPath.clear();
      } else {
        for (const Json& cj : *it) buildComponent(cj, *o);
      }
    }
    if (auto it = j.find("children"); it != j.end()) {
      if (!it->is_array()) {
        ctx.fieldPath = "children";
        ctx.error("expected a list of objects");
        ctx.fieldPath.clear();
      } else {
        for (const Json& child : *it) build(child, o);
      }
    }
    // Building the children has overwritten the name used in messages, so it is put back before
    // this entry's own keys are checked.
    ctx.objectName = name;
    static const char* known[] = {"id", "name", "layer", "active", "position", "rotation",
                                  "scale", "components", "children", "template"};
    for (auto& [key, value] : j.items()) {
      bool ok = false;
      for (const char* k : known) ok = ok || key == k;
      if (!ok) {
        ctx.fieldPath = key;
        ctx.error("unknown field");
        ctx.fieldPath.clear();
      }
    }
    return o;
  }

  // Builds the template's tree under `parent`, left inactive; `active` gets its root's flag.
  SceneObject* buildFromTemplate(const Json& nameJson, SceneObject* parent, bool& active) {
    // The path is set for the messages of this step and cleared on every way out, so that later
    // errors do not carry it.
    ctx.fieldPath = "template";
    if (!nameJson.is_string()) {
      ctx.error("expected a template name");
      ctx.fieldPath.clear();
      return nullptr;
    }
    auto tmpl = world.resources().load<Template>(nameJson.get<std::string>());
    if (!tmpl) {
      ctx.error("no template named \"" + nameJson.get<std::string>() + "\"");
      ctx.fieldPath.clear();
      return nullptr;
    }
    // The mark lasts until this function returns, which keeps the name on the chain while the
    // entries below are built. A template that reaches itself through another one is therefore
    // caught, as in A, B, A.
    TemplateUse use(tmpl->name);
    if (!use.ok()) {
      ctx.error(use.problem());
      ctx.fieldPath.clear();
      return nullptr;
    }
    ctx.fieldPath.clear();
    // The template's ids are its own: build it with a context of its own, kept inactive
    // until this file's tree is complete.
    Builder inner(world, LoadContext(&world, &world.resources(), tmpl->source.empty() ? tmpl->name : tmpl->source));
    std::vector<SceneObject*> roots;
    for (const Json& entry : tmpl->objects)
      if (SceneObject* r = inner.build(entry, parent)) roots.push_back(r);
    // Ids inside the template mean only its own objects, so its references are resolved here and
    // not by the outer file's context.
    inner.ctx.resolve();
    errors += inner.ctx.errorCount;
    SceneObject* root = roots.empty() ? nullptr : roots.front();
    // The first root stays inactive and hands its flag to the caller. Objects below a root get
    // their flags now, which starts nothing while that root is held back. Any further root matches
    // neither case and is destroyed below.
    for (auto& p : inner.pendingActive) {
      if (p.object == root)
        active = p.active;
      else if (p.object->transform().parent() != (parent ? &parent->transform() : nullptr))
        p.object->setActive(p.active);
    }
    // The first root is the one used; each further one is reported and removed.
    for (std::size_t i = 1; i < roots.size(); ++i) {
      ctx.error("a template used inside a file must have one top-level object");
      world.destroy(*roots[i]);
    }
    return root;
  }

  void buildComponent(const Json& cj, SceneObject& o) {
    if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) {
      ctx.fieldPath = "components";
      ctx.error("a component needs a \"type\"");
      ctx.fieldPath.clear();
      return;
    }
    std::string type = cj["type"].get<std::string>();
    std::unique_ptr<Component> c = world.registry().create(type);
    if (!c) {
      ctx.fieldPath = "components";
      ctx.error("unknown component \"" + type + "\"");
      ctx.fieldPath.clear();
      return;
    }
    // The component is attached before its fields are read, so describe runs on a component that
    // already belongs to its object.
    Component& comp = o.attach(std::move(c));
    registerId(cj, comp);
    if (auto it = cj.find("enabled"); it != cj.end()) {
      bool enabled = true;
      ctx.fieldPath = type + ".enabled";
      FieldCodec<bool>::read(*it, enabled, ctx);
      comp.setEnabled(enabled);
    }
    ctx.fieldPath = type;
    JsonFieldReader reader(cj, ctx);
    comp.describe(reader);
    // These three keys are handled in this function and not by describe, so they must be listed or
    // they would be reported as unknown.
    reader.reportUnknown({"type", "id", "enabled"});
    ctx.fieldPath.clear();
  }

  struct Pending {
    SceneObject* object;
    bool active;
  };
  std::vector<Pending> pendingActive;
  int errors = 0;
};

}  // namespace

// Broken pieces are reported and left out rather than failing the whole call, so the result can be
// shorter than the list, or empty when objects is not a list. Callers that need to know pass
// errorCount.
std::vector<SceneObject*> buildObjects(World& world, const nlohmann::json& objects, const std::string& file,
                                       SceneObject* parent, const std::vector<Object*>* externals,
                                       int* errorCount) {
  Builder b(world, LoadContext(&world, &world.resources(), file));
  if (externals) b.ctx.externals = *externals;
  std::vector<SceneObject*> roots;
  if (!objects.is_array()) {
    b.ctx.error("expected a list of objects");
  } else {
    // An exception ends the walk through the list, but objects already built are still resolved
    // and activated below.
    try {
      for (const Json& entry : objects)
        if (SceneObject* o = b.build(entry, parent)) roots.push_back(o);
    } catch (const nlohmann::json::exception& e) {
      // Every value is checked before it is taken; this is the net under that rule.
      b.ctx.error(std::string("unusable value: ") + e.what());
    }
  }
  // Resolving waits for the whole list because a reference may name an id that appears further
  // down.
  b.ctx.resolve();
  // Activate the top-level objects last: creation steps see a complete, resolved tree.
  for (auto& p : b.pendingActive)
    if (p.object->transform().parent() != (parent ? &parent->transform() : nullptr)) p.object->setActive(p.active);
  // The pass above dealt with objects below the top level. Switching on a top-level object now
  // reaches a subtree whose flags are already final.
  for (auto& p : b.pendingActive)
    if (p.object->transform().parent() == (parent ? &parent->transform() : nullptr)) p.object->setActive(p.active);
  // Errors from nested template builds are counted apart from this file's own, so the two are
  // added.
  if (errorCount) *errorCount = b.ctx.errorCount + b.errors;
  return roots;
}

namespace {

// Numbers the tree from 1, each object before its components and those before its children: an
// object with two components takes 1, 2 and 3, and its first child 4. The right side of the
// assignment is evaluated before the left side inserts, so the size does not yet include the new
// entry.
void assignIds(SceneObject& o, SaveContext& ctx) {
  ctx.ids[&o] = std::int64_t(ctx.ids.size() + 1);
  for (auto& c : o.components()) ctx.ids[c.get()] = std::int64_t(ctx.ids.size() + 1);
  for (Transform* ch : o.transform().children()) assignIds(ch->object(), ctx);
}

Json writeOne(SceneObject& o, SaveContext& ctx) {
  Json j;
  j["id"] = ctx.ids[&o];
  j["name"] = o.name();
  j["layer"] = o.layer();
  j["active"] = o.activeSelf();
  const Transform& t = o.transform();
  j["position"] = FieldCodec<Vec3>::write(t.localPosition(), ctx);
  j["rotation"] = FieldCodec<Quat>::write(t.localRotation(), ctx);
  j["scale"] = FieldCodec<Vec3>::write(t.localScale(), ctx);
  Json comps = Json::array();
  for (auto& c : o.components()) {
    JsonFieldWriter w(ctx);
    // The same describe that reads the fields also lists them for writing, which keeps both
    // directions in step.
    c->describe(w);
    Json cj = w.result();
    // Set after the described fields, so these keys win if a component describes a field of the
    // same name.
    cj["type"] = c->typeName();
    cj["id"] = ctx.ids[c.get()];
    cj["enabled"] = c->enabled();
    comps.push_back(std::move(cj));
  }
  j["components"] = std::move(comps);
  Json children = Json::array();
  for (Transform* ch : t.children()) children.push_back(writeOne(ch->object(), ctx));
  j["children"] = std::move(children);
  return j;
}

}  // namespace

nlohmann::json writeObjectTree(SceneObject& root, std::vector<Object*>* externals) {
  SaveContext ctx;
  ctx.externals = externals;
  // All ids must exist before anything is written, or a reference to a later object of the tree
  // could not be told from one that leads outside it.
  assignIds(root, ctx);
  return writeOne(root, ctx);
}

void buildSceneFromAsset(World& world, const std::string& assetName) {
  std::string file = world.resources().path(assetName, ".json");
  auto text = world.resources().readFile(assetName, ".json");
  if (!text) {
    // The path is empty when the store has no root, so the message falls back to the asset name.
    Log::error("scene file " + (file.empty() ? assetName + ".json" : file) + " not found");
    return;
  }
  auto json = parseJson(*text, file);
  if (!json) return;
  // Only the list is required; "type" is not looked at, so a template file can be built as a scene
  // too.
  if (!json->is_object() || !json->contains("objects")) {
    Log::error(file + ": a scene file needs an \"objects\" list");
    return;
  }
  buildObjects(world, (*json)["objects"], file, nullptr);
}

}  // namespace engine
