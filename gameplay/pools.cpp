// The pools' shared filling and query. See pools.h.
#include "gameplay/pools.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/navigation/navigation.h"
#include "gameplay/game_manager.h"

namespace gameplay {

// Fills pools with hidden copies of a template, finds free ones by their visibility, and brings
// merged stickmen into play. Nothing records a loan: an object stays free until its caller shows
// it. The stickman pool adds a cooldown and a list of served pairs, so the two requests of one
// merge yield one successor. Both Spawn forms only filter requests; SpawnNow does the work and
// restarts the cooldown.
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
  // Must come before the cast to size_t below, which would turn a negative amount into a huge one.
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
      // Stops at the first failure, so a bad template is logged once and not for each copy; copies
      // made so far stay usable.
      return;
    }
    copy->setActive(false);
    pooledObjects.emplace_back(copy);
  }
}

// Two calls in a row return the same object unless it is shown or removed in between. Destroyed
// entries are skipped.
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
  // Forgetting the pairs lets the same two stickmen, reused from the pool, merge again later.
  if (spawnTimer <= 0) servedPairs_.clear();
}

Stickmans* StickmanPool::Spawn(engine::Vec3 pos, Stickmans::StickmanType type, int mergeCount) {
  if (spawnTimer > 0) return nullptr;
  return SpawnNow(pos, type, mergeCount);
}

Stickmans* StickmanPool::Spawn(engine::Vec3 pos, Stickmans::StickmanType type, int mergeCount, const Stickmans& a,
                               const Stickmans& b) {
  // Sorting the addresses makes (a, b) and (b, a) the same key. The type is spelled out because
  // minmax returns references to temporaries, which auto would leave dangling.
  PairKey key = std::minmax(&a, &b);
  if (spawnTimer > 0 && std::find(servedPairs_.begin(), servedPairs_.end(), key) != servedPairs_.end()) return nullptr;
  // Recorded before the spawn is tried, so a failed merge is not retried, or warned about twice,
  // by the pair's second request.
  servedPairs_.push_back(key);
  return SpawnNow(pos, type, mergeCount);
}

Stickmans* StickmanPool::SpawnNow(engine::Vec3 pos, Stickmans::StickmanType type, int mergeCount) {
  spawnTimer = kCooldown;
  int next = int(type) + 1;
  char where[64];
  std::snprintf(where, sizeof where, "(%.2f, %.2f)", double(pos.x), double(pos.z));
  // The biggest type has index kTypeCount - 1, so its next equals kTypeCount and is refused before
  // being cast to a type.
  if (next >= Stickmans::kTypeCount) {
    engine::Log::warning(std::string("StickmanPool: no type after \"") + Stickmans::typeName(type) +
                             "\"; the merge at " + where + " has no successor",
                         &object());
    return nullptr;
  }
  engine::SceneObject* free = GetPooledObject();
  Stickmans* s = free ? free->getComponent<Stickmans>() : nullptr;
  if (!s) {
    engine::Log::warning(std::string("StickmanPool: no free stickman for the merge at ") + where +
                             "; it goes on without a successor",
                         &object());
    return nullptr;
  }
  // A reused stickman may still be in the list from an earlier life, so it is added only if
  // absent.
  if (GameManager* gm = GameManager::instance.get()) {
    auto& list = gm->stickmanList;
    if (std::find_if(list.begin(), list.end(), [s](const engine::Ref<Stickmans>& r) { return r.get() == s; }) ==
        list.end())
      list.emplace_back(s);
  }
  s->stickmanType = Stickmans::StickmanType(next);
  s->mergeCount = mergeCount + 1;
  // A pooled stickman may have been tied and merged before: it comes back untied and unshot.
  s->ClearMergeState();
  // A pair pulled off the walkable ground (over a hole's rim, against a fence, or flung off the
  // field by its rope) merges there; its successor stands on the nearest walkable point instead,
  // where it can walk and be aimed at.
  pos = Stickmans::OnWalkableGround(world(), pos);
  // Only x and z of the merge point are used. Type, stage and position are all set before the
  // object is shown, because enabling it acts on them.
  free->transform().setPosition({pos.x, Stickmans::kSpawnHeight, pos.z});
  free->setActive(true);  // enabling shows the new type's body and sets its merge stage
  return s;
}

}  // namespace gameplay
