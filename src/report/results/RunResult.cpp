/*
 * Sorts the frames of one run into skipped and counted and makes the run's figures of the counted
 * ones. Frames being read and frames kept elsewhere both pass through replay, which feeds the
 * statistics, the timeline and a few counters; result only reads that state. Frames have to come
 * in order from position 1, because the first one sets the unit of the statistics.
 */
#include "report/results/RunResult.h"

#include <algorithm>
#include <limits>

namespace velkor
{

// The visitor captures `this`, so the object must stay where it was built. It takes the position
// from contents().nFrames, which must already include the frame being visited for the first to
// arrive as 1.
CRunAnalysis::CRunAnalysis(const tagWarmUp& warmUp, CRunReader::FrameVisitor counted, CRunReader::FrameVisitor every)
    : m_stReader([this](const tagFrame& frame) { replay(frame, contents().nFrames, contents().unitUs()); }),
      m_stWarmUp(warmUp), m_fnCounted(std::move(counted)), m_fnEvery(std::move(every))
{
}

void CRunAnalysis::replay(const tagFrame& frame, U64 position, U64 unitUs)
{
    if (m_fnEvery)
        m_fnEvery(frame);
    // The unit is not known at construction, so the statistics are made anew here. The timeline
    // and the counters are not reset, so another run needs another CRunAnalysis.
    if (position == 1)
        m_stStatistics = CFrameStatistics(unitUs);
    m_nRead = position;
    m_nDuration = std::max(m_nDuration, frame.nStart + frame.nValues[kPhaseTotal]);
    // A frame inside either limit is skipped. With 2.0 seconds and a unit of 1000 us, a start at
    // 1999 is early and one at 2000 counts.
    const bool early = m_stWarmUp.fSeconds > 0 && double(frame.nStart) * double(unitUs) / 1e6 < m_stWarmUp.fSeconds;
    if (position <= m_stWarmUp.nFrames || early)
    {
        ++m_nSkipped;
        return;
    }
    // An optional, because 0 is a valid start and could not also mean that no frame has been
    // counted yet.
    if (!m_nCountedStart)
        m_nCountedStart = frame.nStart;
    m_nCountedEnd = std::max(m_nCountedEnd, frame.nStart + frame.nValues[kPhaseTotal]);
    m_stStatistics.add(frame);
    m_stTimeline.add(frame);
    if (m_fnCounted)
        m_fnCounted(frame);
}

tagRunResult CRunAnalysis::result(const std::string& source) const
{
    const CFrameStatistics& statistics = m_stStatistics;
    tagRunResult run;
    run.strSource = source;
    run.stContents = contents();
    run.stWarmUp = m_stWarmUp;
    run.nUnitUs = statistics.unitUs();
    run.nFramesRead = m_nRead;
    run.nSkipped = m_nSkipped;
    run.nFrames = statistics.frames();
    run.nDuration = m_nDuration;
    if (m_nCountedStart)
    {
        run.fTotalMs = double(m_nCountedEnd - *m_nCountedStart) * double(statistics.unitUs()) / 1000.0;
        // 600 frames over 10000 ms give 60. A total of 0 gives infinity, which runFigures leaves
        // out and figuresOf stores as 0.
        run.fAverageFps = run.fTotalMs > 0 ? double(run.nFrames) * 1000.0 / run.fTotalMs
                                           : std::numeric_limits<double>::infinity();
        if (run.stContents.bTrace)
            run.fUntimedMs = std::max(0.0, run.fTotalMs - statistics.totalMs());
    }
    run.fTotalErrorMs = statistics.totalErrorMs();
    // Filled before the return for a run without frames, so that pLow is set in any result.
    for (size_t i = 0; i < kLowCount; ++i)
    {
        const tagLow& low = g_stLows[i];
        run.vLows[i] = {&low, statistics.slowestFps(low.nPermille), statistics.slowestFrames(low.nPermille),
                        statistics.quantileFps(low.eQuantile)};
    }
    if (!run.nFrames)
        return run;
    for (int phase = 0; phase < kPhaseCount; ++phase)
        run.vPhases[size_t(phase)] = statistics.figures(phase);
    // A maximum of 0 shows that no GPU time was above 0; a single longer one is enough to take the
    // other branch.
    if (statistics.gpu().count() && statistics.gpu().max() == 0)
        run.nSilentGpuFrames = statistics.gpu().count();
    else if (statistics.gpu().count())
    {
        run.stGpu = statistics.gpuFigures();
        run.nGpuPastItsFrame = statistics.gpuPastItsFrame();
    }
    if (!run.stContents.strPresentationClock.empty())
    {
        tagPresentationFigures& shown = run.stPresentation.emplace();
        shown.strClock = run.stContents.strPresentationClock;
        shown.stCounts = statistics.shown();
        if (statistics.presentIntervals().count())
            shown.stInterval = statistics.presentIntervalFigures();
        if (statistics.swapToPresent().count())
            shown.stSwapToPresent = statistics.swapToPresentFigures();
    }
    run.stStutter = statistics.stutter();
    return run;
}

} // namespace velkor
