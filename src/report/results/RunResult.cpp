#include "report/results/RunResult.h"

#include <algorithm>

CRunAnalysis::CRunAnalysis(const tagWarmUp& warmUp, CRunReader::FrameVisitor counted)
    : m_stReader([this](const tagFrame& frame) { add(frame); }), m_stWarmUp(warmUp), m_fnCounted(std::move(counted))
{
}

void CRunAnalysis::add(const tagFrame& frame)
{
    const U64 position = contents().nFrames;
    if (position == 1)
        m_stStatistics = CFrameStatistics(contents().unitUs());
    m_nDuration = std::max(m_nDuration, frame.nStart + frame.nValues[kPhaseTotal]);
    const bool early =
        m_stWarmUp.fSeconds > 0 && double(frame.nStart) * double(contents().unitUs()) / 1e6 < m_stWarmUp.fSeconds;
    if (position <= m_stWarmUp.nFrames || early)
    {
        ++m_nSkipped;
        return;
    }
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
    run.nUnitUs = contents().unitUs();
    run.nFramesRead = contents().nFrames;
    run.nSkipped = m_nSkipped;
    run.nFrames = statistics.frames();
    run.nDuration = m_nDuration;
    run.fTotalMs = statistics.totalMs();
    run.fAverageFps = statistics.averageFps();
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
    if (statistics.gpu().count())
        run.stGpu = statistics.gpuFigures();
    run.stStutter = statistics.stutter();
    return run;
}
