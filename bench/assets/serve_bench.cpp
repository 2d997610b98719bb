// Serving from the packed store: the page with a fresh policy per answer, a route that falls
// back to it, and a 300 KB script. Bytes are the bytes served.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "assets/serve.h"
#include "assets/store.h"

namespace {

void serve(benchmark::State& state, const char* path) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto answer = assets::serve(path);
    if (!answer) {
      state.SkipWithError("not served");
      return;
    }
    bytes = answer->body.size();
    benchmark::DoNotOptimize(answer->body.data());
    benchmark::DoNotOptimize(answer->headers.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["bytes_served"] = static_cast<double>(bytes);
}

void BM_ServeIndexWithFreshPolicy(benchmark::State& state) {
  serve(state, "/index.html");
}
BENCHMARK(BM_ServeIndexWithFreshPolicy);

void BM_ServeRouteFallingBackToIndex(benchmark::State& state) {
  serve(state, "/settings/advanced");
}
BENCHMARK(BM_ServeRouteFallingBackToIndex);

void BM_Serve300KbScript(benchmark::State& state) {
  serve(state, "/assets/bench-300k.js");
}
BENCHMARK(BM_Serve300KbScript);

// Not timed: what the store holds, as counters.
void BM_PackedStore(benchmark::State& state) {
  std::size_t raw = 0;
  std::size_t packed = 0;
  for (const auto& f : assets::packed_files()) {
    raw += f.raw_size;
    packed += f.size;
  }
  for (auto _ : state) benchmark::DoNotOptimize(raw);
  state.counters["files"] = static_cast<double>(assets::packed_files().size());
  state.counters["raw_bytes"] = static_cast<double>(raw);
  state.counters["brotli_bytes"] = static_cast<double>(packed);
}
BENCHMARK(BM_PackedStore)->Iterations(1);

}  // namespace
