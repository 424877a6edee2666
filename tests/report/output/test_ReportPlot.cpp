// The plot of velkor-report on three logs kept as fixtures: a real run, a
// million frames, and one very slow frame among thousands of short ones.
// Each was looked at in a browser; these checks keep what was seen.
#include "ReportRun.h"
#include "SyntheticLogs.h"

#include <gtest/gtest.h>


namespace
{
const std::string kRange = "//*[@class='range']/*[local-name()='line']";

struct Plot
{
    TempDir dir;
    std::string svg;

    explicit Plot(const std::string& log, const std::string& logPath = "")
    {
        const std::string input = logPath.empty() ? dir.file("run.log") : logPath;
        if (logPath.empty())
            writeText(input, log);
        const ReportResult result = runReport(dir, {input, "--svg", "plot.svg", "--skip-seconds", "0"});
        EXPECT_EQ(result.status, 0) << result.error;
        svg = readText(dir.file("plot.svg"));
    }
    std::string value(const std::string& expression) { return svgValue(dir, "plot.svg", expression); }
};

// Columns of whole pixels: every coordinate of the stacked phases is an integer.
void expectWholePixelColumns(const std::string& svg)
{
    int paths = 0;
    for (size_t at = svg.find("class=\"phase\""); at != std::string::npos; at = svg.find("class=\"phase\"", at + 1))
    {
        const size_t start = svg.find(" d=\"", at) + 4, end = svg.find('"', start);
        const std::string data = svg.substr(start, end - start);
        EXPECT_EQ(data.find('.'), std::string::npos) << "fractional coordinate in " << data.substr(0, 80);
        ++paths;
    }
    EXPECT_EQ(paths, 5);
}
}

TEST(ReportPlot, RealRunShowsEveryFrame)
{
    Plot plot("", VELKOR_REPORT_FIXTURES "/llvmpipe-40s.log");
    EXPECT_EQ(xmllint(plot.dir, {"--noout", "plot.svg"}), "");
    EXPECT_EQ(plot.value("sum(" + kRange + "/@data-frames)"), "208");
    EXPECT_EQ(plot.value("sum(//*[@class='distribution']/*/@data-frames)"), "208");
    EXPECT_EQ(plot.value("count(//*[@class='clipped'])"), "0") << "no frame is far above the rest";
    EXPECT_EQ(plot.value("string(//*[@class='reference'][@data-name='median']/@data-ms)"), "177");
    EXPECT_EQ(plot.value("string(//*[@class='reference'][@data-name='p99']/@data-ms)"), "333");
    EXPECT_EQ(plot.value("count(//*[@class='legend']/*[. = 'median, p99'])"), "1");
    EXPECT_EQ(plot.value("string(//*[@class='timeline']/@data-seconds)"), "39.213");
    EXPECT_NE(plot.svg.find("renderer: llvmpipe (LLVM 15.0.6, 256 bits) (Mesa/X.org)"), std::string::npos);
    expectWholePixelColumns(plot.svg);
}

TEST(ReportPlot, MillionFramesFitThePixels)
{
    Plot plot(longRunLog(1000000));
    EXPECT_EQ(xmllint(plot.dir, {"--noout", "plot.svg"}), "");
    EXPECT_EQ(plot.value("sum(" + kRange + "/@data-frames) = 1000000"), "true");
    EXPECT_LE(std::stoi(plot.value("count(" + kRange + ")")), 980);
    EXPECT_GE(std::stoi(plot.value("count(" + kRange + ")")), 900);
    EXPECT_EQ(plot.value("sum(//*[@class='distribution']/*/@data-frames) = 1000000"), "true");
    // The slow frames (about one in 500) lie above the axis, counted at its top.
    const std::string clipped = plot.value("string(//*[@class='clipped']/@data-frames)");
    EXPECT_EQ(plot.value("string(//*[@class='overflow']/@data-frames)"), clipped);
    EXPECT_GT(std::stoi(clipped), 1000);
    EXPECT_LT(std::stoi(clipped), 3000);
    EXPECT_EQ(plot.value("string(//*[@class='clipped']/@data-max-ms)"), "748");
    // The counts' axis: each decade up to the one over the fullest bin.
    const std::string countLabels = "(//*[@class='axes'])[2]/*[local-name()='text'][not(@transform)]";
    EXPECT_EQ(plot.value("count(" + countLabels + ")"), "6");
    EXPECT_EQ(plot.value("string(" + countLabels + "[1])"), "1");
    EXPECT_EQ(plot.value("string(" + countLabels + "[6])"), "100000");
    expectWholePixelColumns(plot.svg);
    EXPECT_LT(plot.svg.size(), 400u * 1024);
}

TEST(ReportPlot, OneSlowFrameDoesNotFlattenTheRest)
{
    Plot plot(outlierLog());
    EXPECT_EQ(xmllint(plot.dir, {"--noout", "plot.svg"}), "");
    EXPECT_EQ(plot.value("string(//*[@class='clipped']/@data-frames)"), "1");
    EXPECT_EQ(plot.value("string(//*[@class='clipped']/@data-max-ms)"), "3000");
    EXPECT_EQ(plot.value("string(//*[@class='overflow']/@data-frames)"), "1");
    EXPECT_EQ(plot.value("sum(//*[@class='distribution']/*/@data-frames)"), "6001");
    // The frame-time axis ends near the short frames, not at 3000 ms.
    EXPECT_EQ(plot.value("string(//*[@class='overflow']/@data-from-ms)"), "20");
    // A median of 12 whole milliseconds is the clock's step, not a frame's: no
    // line for it, nor a legend that names one.
    EXPECT_EQ(plot.value("count(//*[@class='reference'])"), "0");
    EXPECT_EQ(plot.value("count(//*[@class='legend']/*[contains(., 'median')])"), "0");
    EXPECT_EQ(plot.value("count(//*[@class='distribution']/*[local-name()='rect'][not(@class)])"), "7");
    expectWholePixelColumns(plot.svg);
}
