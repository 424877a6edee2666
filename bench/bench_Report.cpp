// velkor-report's pass over a million-frame log (about 60 MB of text):
// parsing, statistics, timeline and the summary.
#include "FrameReport.h"
#include "ReportWriters.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace
{
const unsigned int kFrames = 1000000;

// A log shaped like a real run: start-up lines, then frames with a little
// noise and an occasional long frame.
const std::string& millionFrameLog()
{
    static const std::string log = [] {
        std::string text = "triangles : 500000\nTexture loaded : Color channels = 3, w = 512, h = 512\ndone...\n"
                           "q to exit, any other key exec next frame\n";
        unsigned int state = 2463534242u;
        char line[128];
        for (unsigned int frame = 0; frame < kFrames; ++frame)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const unsigned int clr = state % 3, cpu = (state >> 3) % 2, swap = 60 + (state >> 5) % 40;
            const unsigned int render = 150 + (state >> 12) % 100 + ((state >> 20) % 500 == 0 ? 400 : 0);
            text.append(line, size_t(snprintf(line, sizeof line,
                                              "Times : clr:%u, bind:0, cpu:%u, render:%u, swap:%u, tot:%u\n", clr,
                                              cpu, render, swap, clr + cpu + render + swap)));
        }
        text += "Caught signal 2\ncleaning...\ndone...\n";
        return text;
    }();
    return log;
}

void BM_SummariseMillionFrameLog(benchmark::State& state)
{
    std::string& log = const_cast<std::string&>(millionFrameLog());
    for (auto _ : state)
    {
        FILE* input = fmemopen(log.data(), log.size(), "r");
        CFrameReport report;
        report.read(input);
        fclose(input);
        std::ostringstream summary;
        writeSummary(summary, report, "bench");
        benchmark::DoNotOptimize(summary.str().size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(log.size()));
    state.counters["frames"] = kFrames;
}
}

BENCHMARK(BM_SummariseMillionFrameLog)->Unit(benchmark::kMillisecond);
