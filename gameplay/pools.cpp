// The pools' shared filling and query. See pools.h.
#include "gameplay/pools.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace gameplay {

engine::Ref<BulletPool> BulletPool::SharedInstance;
engine::Ref<ObjectPool> ObjectPool::SharedInstance;
engine::Ref<MoneyPool> MoneyPool::SharedInstance;
engine::Ref<StickmanPool> StickmanPool::SharedInstance;

void PoolBase::describe(engine::Fields& f) {
  f("objectToPool", objectToPool);
  f("amountToPool", amountToPool);
}

void PoolBase::Fill() {
  pooledObjects.clear();
  filled_ = true;
  if (amountToPool <= 0) return;
  if (!objectToPool) {
    engine::Log::error(std::string(typeName()) + ": no objectToPool to fill " + std::to_string(amountToPool) +
                           " objects from",
                       &object());
    return;
  }
  pooledObjects.reserve(std::size_t(amountToPool));
  for (int i = 0; i < amountToPool; ++i) {
    engine::SceneObject* copy = world().instantiate(*objectToPool, &object());
    if (!copy) {
      engine::Log::error(std::string(typeName()) + ": template \"" + objectToPool->name +
                             "\" could not be made; the pool stays with " + std::to_string(i) + " objects",
                         &object());
      return;
    }
    copy->setActive(false);
    pooledObjects.emplace_back(copy);
  }
}

engine::SceneObject* PoolBase::GetPooledObject() const {
  for (const auto& ref : pooledObjects)
    if (engine::SceneObject* o = ref.get(); o && !o->activeInHierarchy()) return o;
  return nullptr;
}

void PoolBase::Remove(engine::SceneObject* target) {
  auto it = std::find_if(pooledObjects.begin(), pooledObjects.end(),
                         [target](const engine::Ref<engine::SceneObject>& r) { return r.get() == target; });
  if (it != pooledObjects.end()) pooledObjects.erase(it);
}

void StickmanPool::everyFrame() {
  if (spawnTimer > 0) spawnTimer -= world().time().deltaTime;
}

}  // namespace gameplay
