// The bootstrap: the one component of the first scene that starts the framework. It makes its
// object the persistent bootstrap object, runs the framework start-up and initialises the
// social and game-analytics SDKs.
#pragma once

#include "engine/core/component.h"

namespace StandardAssets {

class Initialize : public engine::Component {
  KM_COMPONENT(Initialize)
 public:
  void whenCreated() override;

 private:
  void Init();
};

}  // namespace StandardAssets
