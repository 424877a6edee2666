#pragma once

#include "format/TraceFormat.h"
#include "trace/GpuTimer.h"
#include "format/SystemBlock.h"
#include "window/PresentationSource.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace velkor
{

// One frame's six clock readings in microseconds, t0 on entry to t5 after
// the swap: the very readings its millisecond figures come from.
struct tagFrameReadings
{
    U64 nTimestamps[6];
};

// A per-frame CSV in microseconds beside velkor's console, with the GPU time
// of each frame where the context can measure it, and when the compositor
// showed it where the compositor reports that. Rows are written through a
// buffered stream after the frame's timing line, and the stream is flushed
// about once a second, so that a run ended in any way leaves every frame but
// its last second's. A file that cannot be written is reported once and the
// run goes on without it.
class CFrameTrace
{
public:
    // Traces into `path`; a null or empty path leaves the trace disabled. The
    // path is refused when it is not a regular file, when it is the texture
    // at `texturePath`, or when it is standard output's file.
    CFrameTrace(const char* path, const std::string& texturePath);
    ~CFrameTrace();
    CFrameTrace(const CFrameTrace&) = delete;
    CFrameTrace& operator=(const CFrameTrace&) = delete;

    bool enabled() const { return m_pFile != nullptr; }
    // What the header repeats of the run (its system block), and where the
    // frames' presentation is reported (null: nowhere), once the window is open.
    void setWindow(const std::vector<tagSystemValue>& block, CPresentationSource* presentation);
    // The clock reading that the rows' start column counts from.
    void setOrigin(U64 microseconds);
    void setStage(EStartupStage stage, U64 microseconds);
    // Around a frame: the GPU span opens before its first reading and closes
    // after its last, so that neither call falls inside a timed phase.
    void beginFrame();
    void endFrame(const tagFrameReadings& readings);
    // A frame that was not presented gets no row, as it gets no timing line.
    void abandonFrame();
    // Collects the outstanding GPU times, writes every row and closes the
    // file. Needs the frames' context still current.
    void finish();
    // The same where the context cannot be used (its thread is held, or it
    // is gone): the outstanding GPU times are left out. A run that never
    // started leaves the file as it was, or none where there was none.
    void finishWithoutContext();

private:
    // What is known of a frame's presentation.
    enum class EShown : unsigned char
    {
        NotAsked,
        Awaited,
        Presented,
        Discarded,
    };
    struct tagPendingRow
    {
        U64 nFrame;
        tagFrameReadings stReadings;
        unsigned int nQuery;
        EShown eShown;
        tagPresentation stShown; // where eShown is Presented
    };

    void open(const std::string& texturePath);
    void takePresentations();
    size_t presentationsSettled(size_t rows) const;
    void writeRows(bool waitForGpu);
    void writeHeader();
    void writeEnd();
    char* writePresentation(char* p, const tagPendingRow& row) const;
    void writeRow(const tagPendingRow& row, const std::optional<U64>& gpuNanoseconds);
    void write(const char* text, size_t length);
    void flush();
    void stop(int error);
    void close();

    std::string m_strPath;
    FILE* m_pFile = nullptr;
    std::unique_ptr<char[]> m_pBuffer;
    U64 m_nLastFlush = 0; // the clock reading of the last flush
    U64 m_nRows = 0;
    bool m_bHeaderWritten = false;
    bool m_bWindowSet = false; // the run started: its window is open
    bool m_bCreated = false; // the file did not exist before this run opened it
    bool m_bGpuLookedUp = false;
    CGpuTimer m_stGpu;
    unsigned int m_nQuery = 0;
    std::vector<tagSystemValue> m_vSystemBlock;
    CPresentationSource* m_pPresentation = nullptr;
    std::vector<tagPresentation> m_vPresentations;
    bool m_bPresentationAsked = false; // of the frame under way
    std::deque<tagPendingRow> m_dqPending;
    U64 m_nFrames = 0;
    U64 m_nFirstValidFrame = 0; // frames before it began before a disjoint event
    U64 m_nOrigin = 0;
    std::optional<U64> m_nStages[kStageCount];
};

} // namespace velkor
