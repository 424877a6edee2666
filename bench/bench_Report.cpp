// velkor-report's pass over a million-frame log (about 60 MB of text):
// parsing, statistics, timeline and the summary.
#include "SyntheticLogs.h"
#include "report/output/RunText.h"
#include "report/results/RunResult.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>

using namespace velkor;

namespace
{
const unsigned int kFrames = 1000000;

const std::string& millionFrameLog()
{
    // Built on the first call and kept, since the library may call the benchmark several times
    // while it settles the iteration count.
    static const std::string log = longRunLog(kFrames);
    return log;
}

void BM_SummariseMillionFrameLog(benchmark::State& state)
{
    // fmemopen takes a non-const pointer, but the stream is opened for reading, so the shared log
    // stays the same for every iteration.
    std::string& log = const_cast<std::string&>(millionFrameLog());
    for (auto _ : state)
    {
        FILE* input = fmemopen(log.data(), log.size(), "r");
        // A new analysis for each pass, so that no counts carry over from the one before.
        CRunAnalysis analysis({});
        analysis.read(input, nullptr);
        fclose(input);
        std::ostringstream summary;
        writeRunSummary(summary, analysis.result("bench"));
        benchmark::DoNotOptimize(summary.str().size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(log.size()));
    state.counters["frames"] = kFrames;
}
}

BENCHMARK(BM_SummariseMillionFrameLog)->Unit(benchmark::kMillisecond);
