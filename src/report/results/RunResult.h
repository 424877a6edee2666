#pragma once

#include "report/reading/RunReader.h"
#include "report/statistics/FrameStatistics.h"
#include "report/statistics/Timeline.h"

#include <array>
#include <optional>
#include <string>

namespace velkor
{

// What is left out of each run before its figures: its warm-up.
struct tagWarmUp
{
    U64 nFrames = 0;     // the first frames of the run
    double fSeconds = 0; // frames that start within the run's first seconds
    bool operator==(const tagWarmUp& other) const { return nFrames == other.nFrames && fSeconds == other.fSeconds; }
};
// Each run's first seconds, left out unless the user says otherwise:
// start-up work (shader compilation, caches, clocks) lands there.
inline tagWarmUp defaultWarmUp() { return {0, 2.0}; }

// A "low" frame rate of a run.
struct tagLowFigures
{
    const tagLow* pLow;
    std::optional<double> fMeanFps; // over the slowest frames; empty with too few
    U64 nSlowestFrames;
    std::optional<double> fQuantileFps;
};

// What the compositor reported of the counted frames.
struct tagPresentationFigures
{
    std::string strClock; // the compositor's, as the trace names it
    tagShownCounts stCounts;
    std::optional<tagColumnFigures> stInterval;      // from one shown frame to the next
    std::optional<tagColumnFigures> stSwapToPresent; // from the end of a frame's swap call to its showing
};

// The figures of one run, computed once for every output.
struct tagRunResult
{
    std::string strSource;
    tagRunContents stContents;
    tagWarmUp stWarmUp;
    U64 nUnitUs = 1000;
    U64 nFramesRead = 0;
    U64 nSkipped = 0;
    U64 nFrames = 0;    // counted
    U128 nDuration = 0; // the frames' span from the first frame's start, skipped ones included, in the unit
    // The time the counted frames cover, from the start of the first to the
    // end of the last: by a trace's clock, the moments between frames
    // included; from a log, which has no such clock, the sum of their totals.
    double fTotalMs = 0;
    double fTotalErrorMs = 0; // 95 %: from whole milliseconds, the ticks that fell inside the frames
    std::optional<double> fAverageFps; // frames over fTotalMs; infinite for frames of no measurable time
    // From a trace: the time between one frame's end and the next one's
    // start, which no phase holds (velkor's trace rows, GPU queries, held
    // lines, preemption), in milliseconds over the counted frames.
    std::optional<double> fUntimedMs;
    std::array<tagColumnFigures, kPhaseCount> vPhases = {};
    std::optional<tagColumnFigures> stGpu;
    // Frames whose GPU time the driver answered with 0, every one: its timer
    // measures nothing (Mesa's no-op driver), and no figure is made of it.
    U64 nSilentGpuFrames = 0;
    U64 nGpuPastItsFrame = 0; // GPU times longer than from their frame's start to the next's
    // From a trace whose compositor reported presentation.
    std::optional<tagPresentationFigures> stPresentation;
    std::array<tagLowFigures, kLowCount> vLows = {};
    std::optional<tagStutter> stStutter;
};

// Reads a run and gathers its figures, leaving its warm-up out.
class CRunAnalysis
{
public:
    // `counted` sees every frame that the figures count, as it is read;
    // `every` every frame read, the warm-up's too.
    explicit CRunAnalysis(const tagWarmUp& warmUp, CRunReader::FrameVisitor counted = nullptr,
                          CRunReader::FrameVisitor every = nullptr);
    CRunAnalysis(const CRunAnalysis&) = delete;
    CRunAnalysis& operator=(const CRunAnalysis&) = delete;

    std::optional<tagReadFailure> read(FILE* log, FILE* trace) { return m_stReader.read(log, trace); }
    const tagRunContents& contents() const { return m_stReader.contents(); }
    const CFrameStatistics& statistics() const { return m_stStatistics; }
    const CTimeline& timeline() const { return m_stTimeline; }
    tagRunResult result(const std::string& source) const;
    // The figures again from frames kept elsewhere: the run's `position`th
    // frame (from 1), in a clock of `unitUs` microseconds.
    void replay(const tagFrame& frame, U64 position, U64 unitUs);

private:
    CRunReader m_stReader;
    tagWarmUp m_stWarmUp;
    CRunReader::FrameVisitor m_fnCounted, m_fnEvery;
    CFrameStatistics m_stStatistics;
    CTimeline m_stTimeline;
    U64 m_nRead = 0;
    U64 m_nSkipped = 0;
    U128 m_nDuration = 0;
    std::optional<U128> m_nCountedStart; // the first counted frame's start
    U128 m_nCountedEnd = 0;
};

} // namespace velkor
