// The level events: what GameManager reports to the analytics services at the start and end
// of a level and at tutorial steps.
//
// The reports themselves (their parameter dictionaries, the router calls and the publisher
// SDK's level handle in levelEvent) are not built yet: these entry points are where they go,
// and until then a level start or end reports nothing.
#include "gameplay/game_manager.h"

namespace gameplay {

void GameManager::EventLevelStart() {}
void GameManager::EventLevelEnd(bool) {}
void GameManager::EventTutorial(std::string) {}
void GameManager::EventCustomExample() {}

}  // namespace gameplay
