// Object pools: the scene objects gameplay needs in numbers, made before play so that nothing
// is created while the player shoots and merges.
//
//   BulletPool    rope-balls; a shot takes one out of pooledObjects for good
//   ObjectPool    rope objects; a tie takes one out of pooledObjects for good
//   MoneyPool     money pickups; a pickup is free again when its flight hides it
//   StickmanPool  stickmen spawned by merges; free again when a merge hides them
//
// An object is free exactly when it is not shown (it or one of its ancestors is hidden): a pool
// marks nothing as taken; showing an object takes it, hiding it gives it back. Each pool fills
// itself before its first frame with amountToPool hidden copies of objectToPool placed under
// its own object; until then pooledObjects is empty. Callers reach a pool through its class's
// SharedInstance (the pool created last).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/object.h"
#include "engine/core/scene_file.h"
#include "gameplay/stickmans.h"

namespace gameplay {

// The shared part of every pool.
class PoolBase : public engine::Component {
 public:
  std::vector<engine::Ref<engine::SceneObject>> pooledObjects;
  std::shared_ptr<engine::Template> objectToPool;
  int amountToPool = 0;

  void describe(engine::Fields& f) override;
  void beforeFirstFrame() override { Fill(); }

  // The first object of pooledObjects that is not shown, or nullptr. Changes nothing.
  engine::SceneObject* GetPooledObject() const;
  // Makes pooledObjects anew: amountToPool hidden copies of objectToPool under this object.
  // Also run before the first frame; a missing or unusable template is logged once.
  void Fill();
  // Takes `object` out of pooledObjects (rope-balls and ropes are used once).
  void Remove(engine::SceneObject* object);
  bool filled() const { return filled_; }

 private:
  bool filled_ = false;
};

// Shooting's rope-balls.
class BulletPool : public PoolBase {
  KM_COMPONENT(BulletPool)
 public:
  static engine::Ref<BulletPool> SharedInstance;
  void whenCreated() override { SharedInstance = this; }
};

// The rope objects (each carries a RopeBetweenTwoPoints).
class ObjectPool : public PoolBase {
  KM_COMPONENT(ObjectPool)
 public:
  static engine::Ref<ObjectPool> SharedInstance;
  void whenCreated() override { SharedInstance = this; }
};

// Money pickups of the shower after a win.
class MoneyPool : public PoolBase {
  KM_COMPONENT(MoneyPool)
 public:
  static engine::Ref<MoneyPool> SharedInstance;
  void whenCreated() override { SharedInstance = this; }
};

// Stickmen spawned by merges. Both stickmen of a merging pair ask for the successor in the
// same physics step (each one's contact handler runs); the pool serves the first request and
// drops the second. A spawn sets a short cooldown (0.01 s of game time, counted down every
// frame): without a pair, every request inside it is dropped; with a pair, only requests of
// a pair already served inside it, so two pairs merging in one step each get their successor.
class StickmanPool : public PoolBase {
  KM_COMPONENT(StickmanPool)
 public:
  static engine::Ref<StickmanPool> SharedInstance;
  static constexpr float kCooldown = 0.01f;

  void whenCreated() override { SharedInstance = this; }
  void everyFrame() override;

  // Puts a free pooled stickman of the type after `type` (stage mergeCount + 1) into play at
  // (pos.x, -1, pos.z) and into the game manager's list. Returns it, or nullptr when the
  // request is dropped by the cooldown, when no pooled stickman is free (a warning; the merge
  // goes on without a successor) or when `type` is the biggest (a warning).
  Stickmans* Spawn(engine::Vec3 pos, Stickmans::StickmanType type, int mergeCount);
  // The same for the merge of the pair (a, b), in either order.
  Stickmans* Spawn(engine::Vec3 pos, Stickmans::StickmanType type, int mergeCount, const Stickmans& a,
                   const Stickmans& b);

  float spawnTimer = 0;  // seconds until the cooldown is over

 private:
  using PairKey = std::pair<const Stickmans*, const Stickmans*>;
  Stickmans* SpawnNow(engine::Vec3 pos, Stickmans::StickmanType type, int mergeCount);
  std::vector<PairKey> servedPairs_;  // pairs served inside the current cooldown
};

}  // namespace gameplay
