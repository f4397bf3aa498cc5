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
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/object.h"
#include "engine/core/scene_file.h"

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

// Stickmen spawned by merges. Spawning itself belongs to merging; the pool keeps its spacing
// timer and counts it down every frame.
class StickmanPool : public PoolBase {
  KM_COMPONENT(StickmanPool)
 public:
  static engine::Ref<StickmanPool> SharedInstance;
  void whenCreated() override { SharedInstance = this; }
  void everyFrame() override;

  float spawnTimer = 0;  // seconds until the next spawn may happen
};

}  // namespace gameplay
