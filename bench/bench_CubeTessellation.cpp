// The cube's default tessellation, written the straightforward way (offsetW
// at the four corners of every cell) and as the benchmark does it.
#include "workloads/cube/Benchmark_0002.h"
#include "ReferenceTessellation.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
const int kCapacity = 320 * 320 * 6 * 30;

template <typename Tessellate>
void runDefaultTessellation(benchmark::State& state, Tessellate tessellate)
{
    CBenchmark_0002 cube;
    // Touched once up front: the figures are the computation, not page faults.
    std::vector<float> vertices(kCapacity, 0.0f);
    for (auto _ : state)
    {
        int remaining = kCapacity;
        unsigned int triangles = 0;
        tessellate(cube, vertices.data(), remaining, triangles);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 500000);
}

void BM_TessellateStraightforward(benchmark::State& state)
{
    runDefaultTessellation(state, [](CBenchmark_0002& cube, float* v, int& remaining, unsigned int& triangles) {
        referenceTesselateCube(cube, v, remaining, triangles, 1.3f, 1.3f, 1.3f, 320, 320, 0.25f, 5);
    });
}

void BM_TessellateCube(benchmark::State& state)
{
    runDefaultTessellation(state, [](CBenchmark_0002& cube, float* v, int& remaining, unsigned int& triangles) {
        cube.tesselateCube(v, remaining, triangles, 1.3f, 1.3f, 1.3f, 320, 320, 0.25f, 5);
    });
}
}

BENCHMARK(BM_TessellateStraightforward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TessellateCube)->Unit(benchmark::kMillisecond);
