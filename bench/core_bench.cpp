// The cost of the core frame: 1,000 scene objects each with an updating component, against a
// plain loop making the same 1,000 virtual calls.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace {

struct Spinner : engine::Component {
  KM_COMPONENT(Spinner)
  float angle = 0;
  void everyFrame() override { angle += 1.f; }
};

struct PlainBase {
  virtual ~PlainBase() = default;
  virtual void update() = 0;
};
struct PlainSpinner : PlainBase {
  float angle = 0;
  void update() override { angle += 1.f; }
};

void BM_CoreFrame1000Components(benchmark::State& state) {
  engine::World world;
  for (int i = 0; i < 1000; ++i) world.createObject("spinner").addComponent<Spinner>();
  world.step(1.f / 60.f);  // first frames done
  for (auto _ : state) world.step(1.f / 60.f);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CoreFrame1000Components);

// The same 1,000 components, called through a plain vector of base pointers.
void BM_PlainLoop1000VirtualCalls(benchmark::State& state) {
  engine::World world;
  std::vector<engine::Component*> items;
  for (int i = 0; i < 1000; ++i) items.push_back(&world.createObject("spinner").addComponent<Spinner>());
  for (auto _ : state) {
    for (engine::Component* c : items) c->everyFrame();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PlainLoop1000VirtualCalls);

// A plain loop over separately allocated objects of a class of its own, for scale.
void BM_PlainLoop1000OwnObjects(benchmark::State& state) {
  std::vector<std::unique_ptr<PlainBase>> items;
  for (int i = 0; i < 1000; ++i) items.push_back(std::make_unique<PlainSpinner>());
  for (auto _ : state) {
    for (auto& p : items) p->update();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PlainLoop1000OwnObjects);

}  // namespace

BENCHMARK_MAIN();
