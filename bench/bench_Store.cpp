// The store: adding a million-frame run (read, figures, frames packed, one
// transaction into SQLite), its size per frame, and history over 10 000 and
// 100 000 runs.
#include "StoreFill.h"
#include "SyntheticLogs.h"
#include "store/records/RunRecord.h"
#include "store/results/HistoryResult.h"
#include "store/database/Store.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace velkor;

namespace
{
// The process id keeps concurrent benchmark processes apart: in process 1234, add.sqlite becomes
// velkor-bench-1234-add.sqlite in the temporary directory.
std::string scratch(const std::string& name)
{
    return std::filesystem::temp_directory_path() / ("velkor-bench-" + std::to_string(getpid()) + "-" + name);
}

void BM_StoreAddMillionFrameRun(benchmark::State& state)
{
    const std::string log = scratch("million.log");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // log before the loop uses it.
    std::ofstream(log) << longRunLog(1000000);
    tagRunFiles files;
    files.strName = files.strLog = log;
    double bytes = 0;
    for (auto _ : state)
    {
        const std::string path = scratch("add.sqlite");
        std::filesystem::remove(path);
        CStore store(path, EAccess::Write, 10);
        const std::optional<tagStoreRun> run = storeRunOf(files, {});
        store.add(*run);
        // Measuring and deleting the file stay out of the time. The store is still open here and
        // is destroyed after ResumeTiming, so closing it is timed.
        state.PauseTiming();
        bytes = double(std::filesystem::file_size(path));
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    std::filesystem::remove(log);
    // The divisor is the log's 1000000 frames and must change with it; the size is that of the
    // last iteration's store.
    state.counters["store_bytes_per_frame"] = bytes / 1e6;
}

void BM_History(benchmark::State& state)
{
    const std::string path = scratch("history.sqlite");
    std::filesystem::remove(path);
    // Filled before the loop, so the time covers opening the store, fetching the points and
    // building the history.
    fillStore(path, state.range(0));
    for (auto _ : state)
    {
        CStore store(path, EAccess::Read, 10);
        tagHistoryQuery query;
        query.strFigure = "average_fps";
        const tagHistoryResult history = historyOf(store.points({query.strFigure, {}, "", false, {}}), query);
        benchmark::DoNotOptimize(history.vSeries.size());
    }
    std::filesystem::remove(path);
}
}

BENCHMARK(BM_StoreAddMillionFrameRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_History)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(100000);
