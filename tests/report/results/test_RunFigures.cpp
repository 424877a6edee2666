// The figures a store keeps of a run, by keys that outlive any output's layout.
#include "report/output/RunJson.h"
#include "report/results/RunFigures.h"
#include "report/results/RunRead.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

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

tagRunResult resultOf(const tagRunFiles& files, const tagWarmUp& warmUp = defaultWarmUp())
{
    CRunAnalysis analysis(warmUp);
    const std::optional<std::string> failure = readFailure(analysis, files);
    EXPECT_FALSE(failure) << *failure;
    return analysis.result(files.strName);
}

tagRunResult resultOf(const std::string& name)
{
    const std::string base = std::string(VELKOR_REPORT_FIXTURES) + "/" + name;
    return resultOf({name, base + ".log", base + ".trace.csv"});
}

// The trace with every time in it twice as long: each frame, each phase and
// the moments frames start and are shown.
std::string slowedTrace(const std::string& path)
{
    std::istringstream in(readText(path));
    std::string out;
    for (std::string line; std::getline(in, line);)
    {
        if (line.empty() || line[0] == '#' || line.rfind("frame,", 0) == 0)
        {
            out += line + "\n";
            continue;
        }
        std::istringstream fields(line);
        std::string field, row;
        for (int column = 0; std::getline(fields, field, ','); ++column)
            row += (column ? "," : "") + (column == 0 || field.empty() || field.find_first_not_of("0123456789") !=
                                                                               std::string::npos
                                              ? field
                                              : std::to_string(2 * std::stoull(field)));
        out += row + (line.back() == ',' ? "," : "") + "\n";
    }
    return out;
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

// A run whose every time is twice as long is no better by any figure: each
// figure that gets better up is no higher, each that gets better down no
// lower, and the rates and times do move.
TEST(RunFigures, EveryStoredFigureMovesItsOwnWayWhenFramesSlowDown)
{
    const TempDir dir;
    const std::string fixtures = VELKOR_REPORT_FIXTURES;
    for (const char* run : {"wayland-20s", "llvmpipe-40s"})
    {
        writeText(dir.file("slowed.trace.csv"), slowedTrace(fixtures + "/" + run + ".trace.csv"));
        const tagWarmUp none = {0, 0.0};
        const std::vector<tagRunFigure> base = runFigures(resultOf({run, "", fixtures + "/" + run + ".trace.csv"}, none));
        const std::vector<tagRunFigure> slowed = runFigures(resultOf({run, "", dir.file("slowed.trace.csv")}, none));
        // Figures of columns whose times were too short for their unit show
        // once doubled: each figure of both is compared.
        std::map<std::string, double> slowedValues;
        for (const tagRunFigure& figure : slowed)
            slowedValues[figure.strKey] = figure.fValue;
        size_t moved = 0;
        for (const tagRunFigure& figure : base)
        {
            const auto found = slowedValues.find(figure.strKey);
            ASSERT_NE(found, slowedValues.end()) << run << " " << figure.strKey;
            const EBetter better = figureBetter(figure.strKey);
            if (better == EBetter::Higher)
            {
                EXPECT_LT(found->second, figure.fValue) << run << " " << figure.strKey;
            }
            else if (better == EBetter::Lower)
            {
                EXPECT_GE(found->second, figure.fValue) << run << " " << figure.strKey;
            }
            moved += better != EBetter::Neither && found->second != figure.fValue;
        }
        EXPECT_GT(moved, base.size() / 2) << run;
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
