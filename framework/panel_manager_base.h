// What the framework needs of the game scene's panel manager: the panel enumeration, and a
// component base that the UI layer's PanelManager derives from. SA.StartGame and SA.EndGame
// switch panels through the manager registered here, one per world.
#pragma once

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/object.h"
#include "engine/core/world.h"

namespace StandardAssets {

enum class PanelType { menu = 0, game = 1, win = 2, lose = 3, level = 4, coins = 5, settings = 6, dev = 7 };
const char* panelTypeName(PanelType type);

class PanelManagerBase : public engine::Component {
 public:
  // The world's registered manager, or null; the derived class registers itself when created
  // (the newest wins).
  static PanelManagerBase* of(engine::World& world);
  static void Register(PanelManagerBase* manager);

  virtual void Activate(PanelType panelType, bool activate) = 0;
  virtual void WinPanel() = 0;
  virtual void LosePanel() = 0;
};

}  // namespace StandardAssets

namespace engine {
template <>
struct EnumNames<StandardAssets::PanelType> {
  static constexpr const char* const values[] = {"menu", "game", "win", "lose", "level", "coins", "settings", "dev"};
  static constexpr std::span<const char* const> names{values};
};
}  // namespace engine
