// Level markers that make objects from named templates. See level_spawn_point.h.
#include "gameplay/level_spawn_point.h"

#include <vector>

#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_file.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace gameplay {

// Replaces a marker with an object built from a named template, in the marker's place and under
// its parent. whenCreated loads the template, has make build it with the marker's overrides, moves
// the result to the marker's position and rotation and hands over the marker's children. When
// holderField is set, linkToHolder then stores the new object in a component on the parent. The
// marker is destroyed at the end whether or not anything was made.
void LevelSpawnPoint::whenCreated() {
  engine::World& w = world();
  engine::SceneObject& marker = object();
  engine::Transform* parent = marker.transform().parent();
  auto tmpl = templateName.empty() ? nullptr : w.resources().load<engine::Template>(templateName);
  engine::SceneObject* made = nullptr;
  if (!tmpl) {
    engine::Log::error("LevelSpawnPoint '" + marker.name() + "': template \"" + templateName +
                           "\" is missing; nothing is placed here",
                       &marker);
  } else {
    made = make(*tmpl, parent ? &parent->object() : nullptr);
  }
  if (made) {
    made->transform().setPositionAndRotation(marker.transform().position(), marker.transform().rotation());
    spawned_ = made;
    // Markers inside this one belong inside what it made.
    std::vector<engine::Transform*> inner = marker.transform().children();
    // Walks a copy of the child list, because reparenting changes the marker's own. It has to come
    // before the marker is destroyed, or the children would go with it.
    for (engine::Transform* t : inner) t->setParent(&made->transform(), true);
    if (!holderField.empty()) linkToHolder(*made);
  }
  w.destroy(marker);
}

engine::SceneObject* LevelSpawnPoint::make(const engine::Template& tmpl, engine::SceneObject* parent) {
  engine::World& w = world();
  if (!overrides.is_object() || overrides.empty()) return w.instantiate(tmpl, parent);
  // The template's own entries with the overridden fields written over them: the copy is
  // built as if the file had said so, so every component sees its values when it is created.
  engine::Json objects = tmpl.objects;
  engine::Json* root = objects.is_array() && !objects.empty() ? &objects[0] : nullptr;
  // Overrides map a component type to its fields and reach only the top object, the first entry of
  // the template. A bad one is logged and skipped while the rest still apply.
  for (auto& [type, fields] : overrides.items()) {
    engine::Json* entry = nullptr;
    if (root && root->contains("components") && (*root)["components"].is_array())
      for (engine::Json& c : (*root)["components"])
        if (c.is_object() && c.value("type", "") == type) entry = &c;
    if (!entry || !fields.is_object()) {
      std::string why = entry ? "expected an object of fields"
                              : "the template \"" + templateName + "\" has no such component on its top object";
      engine::Log::error("LevelSpawnPoint '" + name() + "': overrides \"" + type + "\": " + why,
                         &object());
      continue;
    }
    // Each value replaces the template's value whole, nested objects included, and a field the
    // template leaves out is added.
    for (auto& [field, value] : fields.items()) (*entry)[field] = value;
  }
  std::vector<engine::SceneObject*> made =
      engine::buildObjects(w, objects, tmpl.source.empty() ? tmpl.name : tmpl.source, parent);
  return made.empty() ? nullptr : made.front();
}

void LevelSpawnPoint::linkToHolder(engine::SceneObject& made) {
  auto dot = holderField.find('.');
  engine::Transform* up = made.transform().parent();
  if (dot == std::string::npos || !up) {
    engine::Log::error("LevelSpawnPoint '" + object().name() + "': holderField \"" + holderField +
                           "\" needs the form Component.field and a marker above",
                       &object());
    return;
  }
  // Splits at the first dot: "Holder.target" gives the type Holder and the field target.
  std::string type = holderField.substr(0, dot), field = holderField.substr(dot + 1);
  engine::Component* holder = nullptr;
  for (auto& c : up->object().components())
    if (type == c->typeName()) holder = c.get();
  if (!holder) {
    engine::Log::error("LevelSpawnPoint '" + object().name() + "': no " + type + " on '" + up->object().name() +
                           "' for holderField \"" + holderField + "\"",
                       &object());
    return;
  }
  // Written through the component's own field description, as a file would set it.
  engine::LoadContext ctx(&world(), &world().resources(), "LevelSpawnPoint '" + object().name() + "'");
  ctx.objectName = up->object().name();
  // Id 1 belongs to this context alone and stands for the new object. The value 1 written below
  // refers to it, so the component reads an object reference just as it would from a file, and
  // resolve comes last to settle it.
  ctx.ids[1] = &made;
  engine::Json values = engine::Json::object();
  values[field] = 1;
  engine::JsonFieldReader reader(values, ctx);
  holder->describe(reader);
  reader.reportUnknown({});
  ctx.resolve();
}

}  // namespace gameplay
