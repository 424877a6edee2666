// The figures a store keeps of a run, by keys that outlive any output's layout.
#include "report/output/RunJson.h"
#include "report/results/RunFigures.h"
#include "report/results/RunRead.h"

#include <gtest/gtest.h>

using namespace velkor;

namespace
{
using json = nlohmann::ordered_json;

// Every number of a run's JSON by its path, as stores began keeping them.
void flatten(const json& value, const std::string& path, std::vector<tagRunFigure>& figures)
{
    if (value.is_object())
    {
        for (const auto& [key, item] : value.items())
            if (!path.empty() || (key != "schema_version" && key != "tool_version" && key != "system"))
                flatten(item, path.empty() ? key : path + "." + key, figures);
    }
    else if (value.is_number())
        figures.push_back({path, value.get<double>()});
}

tagRunResult resultOf(const std::string& name)
{
    const std::string base = std::string(VELKOR_REPORT_FIXTURES) + "/" + name;
    CRunAnalysis analysis(defaultWarmUp());
    const std::optional<std::string> failure = readFailure(analysis, {name, base + ".log", base + ".trace.csv"});
    EXPECT_FALSE(failure) << *failure;
    return analysis.result(name);
}
}

// Stores made before the keys were named here hold the JSON's paths: every
// key is the path at which the run's JSON holds the same number, and every
// number of the JSON has its key.
TEST(RunFigures, KeysAreThePathsStoresHold)
{
    for (const char* run : {"wayland-20s", "llvmpipe-40s"})
    {
        const tagRunResult result = resultOf(run);
        std::vector<tagRunFigure> fromJson;
        flatten(runJson(result), "", fromJson);
        const std::vector<tagRunFigure> figures = runFigures(result);
        ASSERT_EQ(figures.size(), fromJson.size()) << run;
        for (size_t i = 0; i < figures.size(); ++i)
        {
            EXPECT_EQ(figures[i].strKey, fromJson[i].strKey) << run;
            EXPECT_EQ(figures[i].fValue, fromJson[i].fValue) << run << " " << figures[i].strKey;
        }
    }
}

TEST(RunFigures, EachFigureGetsBetterOneWay)
{
    const std::pair<const char*, EBetter> cases[] = {
        {"average_fps", EBetter::Higher},
        {"fps_mean_of_slowest_1_percent", EBetter::Higher},
        {"fps_at_p99", EBetter::Higher},
        {"fps_at_p99_9", EBetter::Higher},
        {"low_0_1_percent_fps", EBetter::Higher},
        {"phases.tot.p99", EBetter::Lower},
        {"phases.tot.p99_9", EBetter::Lower},
        {"phases.gpu.median", EBetter::Lower},
        {"phases.render.cv", EBetter::Lower},
        {"presentation.interval.p95", EBetter::Lower},
        {"presentation.swap_to_presented.max", EBetter::Lower},
        {"startup_us.window_us", EBetter::Lower},
        {"stutter.share", EBetter::Lower},
        {"phases.tot.count", EBetter::Neither},
        {"phases.tot.share", EBetter::Neither},
        {"presentation.discarded", EBetter::Neither},
        {"stutter.threshold_ms", EBetter::Neither},
        {"frames", EBetter::Neither},
        {"total_ms", EBetter::Neither},
        {"resolution_ms", EBetter::Neither},
        {"phases", EBetter::Neither},
        {"a_figure_of_a_later_velkor", EBetter::Neither},
    };
    for (const auto& [key, better] : cases)
        EXPECT_EQ(figureBetter(key), better) << key;
}
