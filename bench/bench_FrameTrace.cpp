// What the frame trace costs the cube's frame rate: frames with the trace and
// frames without it, alternating in one process (llvmpipe settles in one of
// two speeds per process, so separate runs would compare regimes, not the
// trace). Needs an X display; run it under xvfb-run where there is none, or
// off-screen with VELKOR_PLATFORM=device. The argument is the pairs of
// frames: 200 for llvmpipe, 100000 for a fast GPU (GALLIUM_NOOP=1).
//   velkor_bench --benchmark_filter=FrameTrace/200
#include "workloads/cube/Benchmark_0002.h"
#include "trace/FrameTrace.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace velkor;

namespace
{
const int kWarmUpFrames = 3;

// The timing lines of thousands of frames are not this benchmark's output.
class QuietStandardOutput
{
public:
    QuietStandardOutput()
    {
        fflush(stdout);
        m_nSaved = dup(STDOUT_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
    }
    ~QuietStandardOutput()
    {
        fflush(stdout);
        dup2(m_nSaved, STDOUT_FILENO);
        close(m_nSaved);
    }

private:
    int m_nSaved;
};

double secondsOfOneFrame(CBenchmark_0002& cube)
{
    const auto start = std::chrono::steady_clock::now();
    cube.executeQuant();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FrameTraceCost(benchmark::State& state)
{
    char tracePath[] = "/tmp/velkor-bench-trace-XXXXXX";
    close(mkstemp(tracePath));
    double secondsOn = 0, secondsOff = 0;
    U64 frames = 0;
    {
        QuietStandardOutput quiet;
        CFrameTrace trace(tracePath, "");
        CBenchmark_0002 cube;
        cube.setAssetsPath(VELKOR_ASSETS_DIR);
        cube.setFrameTrace(&trace);
        char name[] = "velkor";
        char* argv[] = {name, nullptr};
        if (!cube.init(1, argv))
        {
            state.SkipWithError("no X display with EGL and OpenGL ES");
            return;
        }
        for (int i = 0; i < kWarmUpFrames; ++i)
            cube.executeQuant();
        for (auto _ : state)
            for (U64 pair = 0; pair < U64(state.range(0)); ++pair)
            {
                // Which of the pair goes first alternates, so drift favours neither.
                const bool traceFirst = frames++ % 2;
                for (bool traced : {traceFirst, !traceFirst})
                {
                    cube.setFrameTrace(traced ? &trace : nullptr);
                    (traced ? secondsOn : secondsOff) += secondsOfOneFrame(cube);
                }
            }
        cube.setFrameTrace(&trace);
        cube.clean();
    }
    unlink(tracePath);
    state.counters["fps_trace_off"] = double(frames) / secondsOff;
    state.counters["fps_trace_on"] = double(frames) / secondsOn;
    state.counters["on_over_off"] = secondsOff / secondsOn;
    state.counters["trace_ns_per_frame"] = 1e9 * (secondsOn - secondsOff) / double(frames);
}
}

// One iteration of the argument's pairs: one frame with the trace and one without.
BENCHMARK(BM_FrameTraceCost)->Arg(200)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
