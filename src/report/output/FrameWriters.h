#pragma once

#include "report/reading/Frame.h"

#include <cstdio>
#include <string>
#include <vector>

namespace velkor
{

// The per-frame outputs, written while the input is read so that no frame is
// kept in memory: a CSV row and Chrome trace events for each frame counted,
// under the run's own frame numbers.
class CFrameWriters
{
public:
    // Either file may be null. The files stay the caller's.
    CFrameWriters(FILE* csv, FILE* chrome) : m_pCsv(csv), m_pChrome(chrome) {}

    // Before the first frame: the unit of the values and whether a GPU column exists.
    void start(U64 unitUs, bool withGpu);
    void frame(const tagFrame& frame);
    // Chrome trace events only for frames that start within [from, to) ms of
    // the run; the CSV keeps every frame.
    void setChromeWindow(double fromMs, double toMs);
    U64 chromeFrames() const { return m_nChromeFrames; }
    // After the last frame; `metadata` is a JSON object written as the Chrome
    // trace's otherData.
    void finish(const std::string& processName, const std::string& metadata);

private:
    void csvRow(const tagFrame& frame);
    void chromeEvents(const tagFrame& frame);

    FILE* m_pCsv;
    FILE* m_pChrome;
    U64 m_nUnitUs = 1000;
    bool m_bGpu = false;
    bool m_bStarted = false;
    bool m_bFirstEvent = true;
    double m_fFromMs = 0;
    double m_fToMs = -1; // negative: no end
    U64 m_nChromeFrames = 0;
};

} // namespace velkor
