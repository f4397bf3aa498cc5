// Start-up of the run. See initialize.h.
#include "framework/initialize.h"

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/services/analytics.h"
#include "framework/sa.h"

namespace StandardAssets {

void Initialize::whenCreated() {
  Init();

  engine::services::SocialInitOptions social;
  social.appId = socialAppId();
  social.clientToken = std::nullopt;
  social.cookie = true;
  social.logging = true;
  social.status = true;
  social.xfbml = false;
  social.frictionlessRequests = true;
  social.authResponse = std::nullopt;
  social.javascriptSDKLocale = "en_US";
  engine::services::SocialSdk::instance().init(std::move(social));
  engine::services::GameAnalyticsSdk::instance().initialize();
}

void Initialize::Init() {
  if (SA::Init.alive() && SA::Init.get() != this && &SA::Init->world() == &world()) {
    // A second bootstrap of this world (the first scene loaded again): it leaves the
    // registered one alone. A bootstrap of another world takes the hubs over.
    setEnabled(false);
    object().setActive(false);
    world().destroy(object());
    return;
  }
  if (world().activeScene().buildIndex() != 0) {
    // The run always starts through the first scene, which brings its own bootstrap.
    SA::LoadScene(0);
    return;
  }
  SA::Init = this;
  SA::Hide::TakeHubs(world());
  object().transform().setParent(nullptr);
  world().markSurvivesLoads(object());
  SA::Hide::Initialize();
}

}  // namespace StandardAssets
