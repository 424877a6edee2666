// What a run's frame rate shows of a display's pacing, worked out by hand
// for a 60 Hz display: at interval 1 it allows 60 frames a second, and
// frames that miss a refresh wait for the next, 30 a second.
#include "run/BenchmarkWindow.h"

#include <gtest/gtest.h>

#include <string>

TEST(BenchmarkWindow, PaceSeenInTheFrames)
{
    struct Case
    {
        double fRate;
        double fRefresh;
        long nInterval;
        const char* strPaced; // null: nothing to say
    };
    const Case cases[] = {
        {31782, 60, 1, "no"}, // the no-op driver: nothing holds its frames
        {60, 60, 1, "yes"},   {59.5, 60, 1, "yes"}, {63, 60, 1, "yes"}, {63.1, 60, 1, "no"},
        {30, 60, 1, "yes"},   {28.5, 60, 1, "yes"}, {28.4, 60, 1, nullptr}, // every other refresh, then slower
        {30, 60, 2, "yes"},   {31.6, 60, 2, "no"},  {14.25, 60, 2, "yes"},
        {4, 60, 1, nullptr},  // llvmpipe's own pace
        {1000, 0, 1, nullptr}, // no refresh known
        {1000, 60, 0, nullptr}, // no interval: nothing to pace
    };
    for (const Case& c : cases)
    {
        const char* paced = velkor::observedPace(c.fRate, c.fRefresh, c.nInterval);
        EXPECT_EQ(paced ? std::string(paced) : "(none)", c.strPaced ? std::string(c.strPaced) : "(none)")
            << c.fRate << " frames/s at " << c.fRefresh << " Hz, interval " << c.nInterval;
    }
}
