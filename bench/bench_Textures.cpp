// Texture set-up at 1024 x 1024: the procedural pattern and a file texture
// assembled from a decoded image, each written the straightforward way (every
// sine and every wrap-around per texel) and as the benchmark does it.
#include "workloads/textureset/Benchmark_0001.h"
#include "ReferenceTextures.h"
#include "workloads/textureset/TextureAssembly.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace velkor;

namespace
{
const unsigned int kSize = 1024;
const unsigned int kBytes = kSize * kSize * 4;

void BM_GenerateTextureStraightforward(benchmark::State& state)
{
    std::vector<unsigned char> pixels(kBytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            referenceGenerateTexture(pixels.data(), kBytes, kSize, kSize, unsigned(state.range(0))));
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

void BM_GenerateTexture(benchmark::State& state)
{
    CBenchmark_0001 b;
    std::vector<unsigned char> pixels(kBytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(b.generateTexture(pixels.data(), kBytes, kSize, kSize, unsigned(state.range(0))));
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

// A 600 x 400 RGB image with a 300 x 200 RGBA alpha mask: both repeat and
// wrap inside the 1024 x 1024 texture.
struct FileImages
{
    std::vector<unsigned char> colour = std::vector<unsigned char>(600 * 400 * 3, 90);
    std::vector<unsigned char> mask = std::vector<unsigned char>(300 * 200 * 4, 150);
    tagImage colourImage = {colour.data(), 600, 400, 3};
    tagImage maskImage = {mask.data(), 300, 200, 4};
    tagAlphaSource alpha(bool withMask) const { return {withMask ? &maskImage : nullptr, 0, 128, false}; }
};

template <typename Assemble>
void runAssembly(benchmark::State& state, Assemble assemble)
{
    const FileImages images;
    std::vector<unsigned char> staging(kBytes);
    for (auto _ : state)
    {
        assemble(staging.data(), kSize, kSize, images.colourImage, images.alpha(state.range(0) != 0));
        benchmark::DoNotOptimize(staging.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

void BM_AssembleFileTextureStraightforward(benchmark::State& state)
{
    runAssembly(state, referenceAssembleFileTexture);
}

void BM_AssembleFileTexture(benchmark::State& state)
{
    runAssembly(state, assembleFileTexture);
}
}

// Argument: the texture's constant alpha (0: alpha from the pattern).
BENCHMARK(BM_GenerateTextureStraightforward)->Arg(128)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateTexture)->Arg(128)->Arg(0)->Unit(benchmark::kMillisecond);
// Argument: 1 with an alpha mask, 0 with constant alpha.
BENCHMARK(BM_AssembleFileTextureStraightforward)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssembleFileTexture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
