/*
 * Gathers frames one at a time into histograms of whole clock units and turns these into
 * milliseconds, shares and frame rates on request. add takes the frames in the order they ran,
 * because it compares each with the one before for GPU overruns and for the intervals between
 * presentations. Figures are worked out anew from the histograms at each call. Those that rest on
 * a median or percentile too short for the clock unit come back empty instead of as a misleading
 * number.
 */
#include "report/statistics/FrameStatistics.h"
#include "format/TraceFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkor
{

void CFrameStatistics::add(const tagFrame& frame)
{
    for (int phase = 0; phase < kPhaseCount; ++phase)
        m_stPhases[phase].add(frame.nValues[phase]);
    // A frame that starts at 0 with 20 units of GPU time overruns if the next starts at 16. The
    // first test keeps the unsigned subtraction from wrapping when starts run backwards.
    if (m_stLastGpu && frame.nStart >= m_stLastGpu->first && m_stLastGpu->second > frame.nStart - m_stLastGpu->first)
        ++m_nGpuPastItsFrame;
    // Forgotten even when this frame has no GPU time, so that a later frame is not taken for the
    // direct successor.
    m_stLastGpu.reset();
    if (frame.nGpu)
    {
        m_stGpu.add(*frame.nGpu);
        m_stLastGpu = {frame.nStart, *frame.nGpu};
    }
    addShown(frame);
}

// A frame shown before its swap call returned (the compositor took it
// within the call) is shown 0 after it. Intervals run from one shown frame to
// the next, over the discarded ones between, never over a frame whose
// presentation nobody reported: it may have been shown between them.
void CFrameStatistics::addShown(const tagFrame& frame)
{
    if (frame.eShown == EShown::Unreported)
    {
        ++m_stShown.nUnreported;
        // The next presented frame then starts a new chain and adds no interval. A discarded frame
        // leaves the chain as it is.
        m_nLastShownAt.reset();
    }
    if (frame.eShown == EShown::Discarded)
        ++m_stShown.nDiscarded;
    if (frame.eShown != EShown::Presented)
        return;
    ++m_stShown.nPresented;
    if (frame.nShownFlags)
    {
        ++m_stShown.nWithFlags;
        m_stShown.nStampedByDisplay += (*frame.nShownFlags & kPresentFlagsOfTheDisplay) != 0;
    }
    const U128 swapEnd = frame.nStart + frame.nValues[kPhaseTotal];
    // A frame that starts at 100, takes 16 and is shown at 130 adds 14; shown at 110 it adds 0,
    // where the unsigned difference would wrap.
    m_stSwapToPresent.add(U64(frame.nShownAt > swapEnd ? frame.nShownAt - swapEnd : 0));
    if (m_nLastShownAt && frame.nShownAt >= *m_nLastShownAt)
        m_stPresentIntervals.add(U64(frame.nShownAt - *m_nLastShownAt));
    m_nLastShownAt = frame.nShownAt;
}

double CFrameStatistics::totalMs() const
{
    return double(m_stPhases[kPhaseTotal].sum()) * double(m_nUnitUs) / 1000.0;
}

bool CFrameStatistics::resolved(const CValueHistogram& values) const
{
    // An empty column counts as resolved, which also avoids asking for a quantile of nothing.
    return !values.count() || values.quantile(1, 2) >= kResolvedUnits;
}

double CFrameStatistics::totalErrorMs() const
{
    if (m_nUnitUs < 1000)
        return 0.0;
    // A frame of d milliseconds holds floor(d) or floor(d) + 1 ticks, as
    // where the clock's ticks fall against it: a variance of at most 1/4,
    // and at most d below one millisecond. Two standard deviations.
    const double variance = std::min(double(frames()) / 4.0, std::max(totalMs(), 1.0));
    // 10000 frames over 20000 ms give a variance of 2500 and an error of 100 ms; over 1600 ms the
    // total is the lower bound, and the error is 80 ms.
    return 2.0 * std::sqrt(variance);
}

tagColumnFigures CFrameStatistics::figuresOf(const CValueHistogram& values) const
{
    const double totalMs = this->totalMs();
    tagColumnFigures f = {};
    f.nCount = values.count();
    f.nMinUnits = values.min();
    f.nMaxUnits = values.max();
    f.fMin = milliseconds(values.min());
    f.fMean = values.mean() * double(m_nUnitUs) / 1000.0;
    f.fMax = milliseconds(values.max());
    // The share is of the summed frame time for the other columns too, such as the GPU's.
    f.fShare = totalMs > 0 ? double(values.sum()) * double(m_nUnitUs) / 1000.0 / totalMs : 0.0;
    f.bExact = values.exact();
    f.bBelowResolution = !resolved(values);
    if (!f.bBelowResolution)
    {
        f.fStddev = values.stddev() * double(m_nUnitUs) / 1000.0;
        f.fCv = f.fMean > 0 ? *f.fStddev / f.fMean : 0.0;
        f.fMedian = milliseconds(values.quantile(1, 2));
    }
    for (const tagQuantile& quantile : g_stQuantiles)
    {
        // Leaves the flag false, so a caller can tell too few frames from a percentile below the
        // resolution.
        if (values.count() < quantile.nFramesNeeded)
            continue;
        const U64 value = values.quantile(quantile.nNumerator, quantile.nDenominator);
        if (value >= kResolvedUnits)
            f.vQuantiles[quantile.eId] = milliseconds(value);
        else
            f.vQuantileBelowResolution[quantile.eId] = true;
    }
    return f;
}

tagColumnFigures CFrameStatistics::figures(int phase) const
{
    return figuresOf(m_stPhases[phase]);
}

tagColumnFigures CFrameStatistics::gpuFigures() const
{
    return figuresOf(m_stGpu);
}

std::optional<double> CFrameStatistics::slowestFps(U64 permille) const
{
    const U64 slowest = slowestFrames(permille);
    // At 10 permille, 250 frames give 2 slowest ones and 99 give none. permille must not exceed
    // 1000, or the subtraction wraps.
    if (!slowest || m_stPhases[kPhaseTotal].quantile(1000 - permille, 1000) < kResolvedUnits)
        return std::nullopt;
    const double ms = milliseconds(1) * double(m_stPhases[kPhaseTotal].sumOfLargest(slowest));
    if (ms <= 0)
        return std::numeric_limits<double>::infinity();
    // The rate over their summed time, not the mean of their rates: frames of 40 and 60 ms give 2
    // x 1000 / 100 = 20.
    return double(slowest) * 1000.0 / ms;
}

std::optional<double> CFrameStatistics::quantileFps(EQuantile quantile) const
{
    const tagQuantile& q = quantileOf(quantile);
    if (frames() < q.nFramesNeeded)
        return std::nullopt;
    const U64 value = m_stPhases[kPhaseTotal].quantile(q.nNumerator, q.nDenominator);
    if (value < kResolvedUnits)
        return std::nullopt;
    const double ms = milliseconds(value);
    if (ms <= 0)
        return std::numeric_limits<double>::infinity();
    // A high percentile of frame time gives a low rate: 25 ms is 40 frames per second.
    return 1000.0 / ms;
}

std::optional<tagStutter> CFrameStatistics::stutter() const
{
    const CValueHistogram& totals = m_stPhases[kPhaseTotal];
    if (!frames())
        return std::nullopt;
    // Twice a median near 2^64 is beyond 64 bits: computed in 128.
    const U128 threshold = U128(totals.quantile(1, 2)) * 2;
    // Tests the doubled median, so a median of 10 units is enough here, though figuresOf shows
    // none below 20.
    if (threshold < kResolvedUnits)
        return std::nullopt;
    const U64 above = totals.countAbove(threshold);
    return tagStutter{double(threshold) * double(m_nUnitUs) / 1000.0, above, double(above) / double(frames())};
}

} // namespace velkor
