// A place in a level template where an object made from another template appears: a stickman
// ("Stickmen/normal"), a crate, or anything else the level designer names.
//
// When created, the marker makes the named template in its own place (position and rotation;
// the template keeps its scale) under the marker's parent, then removes itself. Markers below
// a marker are moved under the object it made, so a stickman marker inside a crate marker sits
// in the crate. `holderField` ("Crate.blob") names a reference field of a component on that
// parent object which is pointed at the object made here. `overrides` sets fields of the
// template's top-level components before anything of it is created, as a file would:
// {"Stickmans": {"sit": true}} makes a seated stickman of the same template. A template that
// does not exist is logged with the marker's name and leaves nothing in its place; so is an
// override of a component the template's top object does not have.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/fields.h"

namespace engine {
class Template;
}

namespace gameplay {

class LevelSpawnPoint : public engine::Component {
  KM_COMPONENT(LevelSpawnPoint)
 public:
  std::string templateName;  // resource name of the template to make
  std::string holderField;   // "Component.field" on the parent's object; empty: none
  engine::Json overrides = engine::Json::object();  // {"Component": {"field": value, ...}, ...}

  void describe(engine::Fields& f) override {
    f("templateName", templateName);
    f("holderField", holderField);
    f("overrides", overrides);
  }
  void whenCreated() override;

  // The object made, once created (none when the template was missing).
  engine::SceneObject* spawned() const { return spawned_.get(); }

 private:
  void linkToHolder(engine::SceneObject& made);
  engine::SceneObject* make(const engine::Template& tmpl, engine::SceneObject* parent);
  engine::Ref<engine::SceneObject> spawned_;
};

}  // namespace gameplay
