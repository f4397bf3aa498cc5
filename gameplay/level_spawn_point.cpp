// Level markers that make objects from named templates. See level_spawn_point.h.
#include "gameplay/level_spawn_point.h"

#include <vector>

#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_file.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace gameplay {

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
    made = w.instantiate(*tmpl, parent ? &parent->object() : nullptr);
  }
  if (made) {
    made->transform().setPositionAndRotation(marker.transform().position(), marker.transform().rotation());
    spawned_ = made;
    // Markers inside this one belong inside what it made.
    std::vector<engine::Transform*> inner = marker.transform().children();
    for (engine::Transform* t : inner) t->setParent(&made->transform(), true);
    if (!holderField.empty()) linkToHolder(*made);
  }
  w.destroy(marker);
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
  ctx.ids[1] = &made;
  engine::Json values = engine::Json::object();
  values[field] = 1;
  engine::JsonFieldReader reader(values, ctx);
  holder->describe(reader);
  reader.reportUnknown({});
  ctx.resolve();
}

}  // namespace gameplay
