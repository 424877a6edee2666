/*
 * Streams frames to a CSV file, a Chrome trace or both, whichever is open, without keeping them.
 * start sets the time unit and writes the headers, frame is then called for each frame, and finish
 * closes the trace's JSON. Numbers are built as digits in local buffers, with whole-number
 * arithmetic, and written out once per frame.
 */
#include "report/output/FrameWriters.h"

namespace velkor
{

namespace
{
// Opens an object and an array that finish closes.
const char* const kChromeHeader = "{\"traceEvents\":[\n";

// Whole units, or thousandths of a unit: fixed point, no floating-point text.
char* appendNumber(char* out, U128 value)
{
    // An unsigned 128-bit number has at most 39 decimal digits. They come out lowest first and are
    // copied back in reverse, with no terminating zero.
    char digits[40];
    size_t count = 0;
    // The body runs once even for zero, which therefore prints as "0".
    do
    {
        digits[count++] = char('0' + unsigned(value % 10));
        value /= 10;
    } while (value);
    while (count)
        *out++ = digits[--count];
    return out;
}

char* appendThousandths(char* out, U128 thousandths)
{
    out = appendNumber(out, thousandths / 1000);
    // The three digits are written one by one to keep leading zeros: 12045 becomes 12 and 45,
    // printed as "12.045".
    const unsigned fraction = unsigned(thousandths % 1000);
    *out++ = '.';
    *out++ = char('0' + fraction / 100);
    *out++ = char('0' + fraction / 10 % 10);
    *out++ = char('0' + fraction % 10);
    return out;
}

}

// Must come before the first frame, because the unit scales each time written and withGpu settles
// the CSV's columns.
void CFrameWriters::start(U64 unitUs, bool withGpu)
{
    m_nUnitUs = unitUs;
    m_bGpu = withGpu;
    m_bStarted = true;
    if (m_pCsv)
        fputs(withGpu ? "frame,elapsed_ms,clr,bind,cpu,render,swap,tot,gpu\n"
                      : "frame,elapsed_ms,clr,bind,cpu,render,swap,tot\n",
              m_pCsv);
    if (m_pChrome)
        fputs(kChromeHeader, m_pChrome);
}

void CFrameWriters::setChromeWindow(double fromMs, double toMs)
{
    m_fFromMs = fromMs;
    m_fToMs = toMs;
}

void CFrameWriters::frame(const tagFrame& frame)
{
    if (m_pCsv)
        csvRow(frame);
    // The unit is in microseconds: a start of 250 at a unit of 1000 is 250 ms. The window takes in
    // its start but not its end, and a negative end leaves it open. It limits the trace only; the
    // CSV gets each frame.
    const double startMs = double(frame.nStart) * double(m_nUnitUs) / 1000.0;
    if (m_pChrome && startMs >= m_fFromMs && (m_fToMs < 0 || startMs < m_fToMs))
        chromeEvents(frame);
}

// Milliseconds: whole ones from a log, with three decimals from a trace.
void CFrameWriters::csvRow(const tagFrame& frame)
{
    auto milliseconds = [this](char* out, U128 value) {
        // At a unit of 1000 the value already is in milliseconds. Otherwise value times unit is
        // microseconds, or thousandths of a millisecond: 16683 at a unit of 1 prints "16.683".
        return m_nUnitUs == 1000 ? appendNumber(out, value) : appendThousandths(out, value * m_nUnitUs);
    };
    char row[512];
    char* out = appendNumber(row, frame.nNumber);
    *out++ = ',';
    // Elapsed time is taken at the frame's end, its start plus its total.
    out = milliseconds(out, frame.nStart + frame.nValues[kPhaseTotal]);
    for (U64 value : frame.nValues)
    {
        *out++ = ',';
        out = milliseconds(out, value);
    }
    if (m_bGpu)
    {
        *out++ = ',';
        // A frame without a GPU time leaves the cell empty but keeps the comma, so the columns
        // stay aligned.
        if (frame.nGpu)
            out = milliseconds(out, *frame.nGpu);
    }
    *out++ = '\n';
    fwrite(row, 1, size_t(out - row), m_pCsv);
}

// Complete events ("X") in microseconds: one for the frame, one per phase
// inside it, and the GPU time on a track of its own.
void CFrameWriters::chromeEvents(const tagFrame& frame)
{
    char text[1024];
    char* out = text;
    // The comma goes before each event but the first, since JSON allows none after the last. The
    // zero that sprintf leaves is overwritten by the next append.
    auto event = [&](const char* name, const char* category, int track, U128 startUs, U128 durationUs) {
        if (!m_bFirstEvent)
            *out++ = ',', *out++ = '\n';
        m_bFirstEvent = false;
        out += sprintf(out, "{\"name\":\"%s\",\"cat\":\"%s\",\"ph\":\"X\",\"pid\":1,\"tid\":%d,\"ts\":", name, category,
                       track);
        out = appendNumber(out, startUs);
        out += sprintf(out, ",\"dur\":");
        out = appendNumber(out, durationUs);
        out += sprintf(out, ",\"args\":{\"frame\":");
        out = appendNumber(out, frame.nNumber);
        *out++ = '}', *out++ = '}';
    };
    ++m_nChromeFrames;
    U128 start = frame.nStart * m_nUnitUs;
    event("frame", "frame", 1, start, U128(frame.nValues[kPhaseTotal]) * m_nUnitUs);
    // Phases are laid end to end from the frame's start: durations of 2, 3 and 5 begin at 0, 2 and
    // 5.
    for (int phase = 0; phase < kPhaseTotal; ++phase)
    {
        const U128 duration = U128(frame.nValues[phase]) * m_nUnitUs;
        event(g_strPhaseNames[phase], "phase", 1, start, duration);
        start += duration;
    }
    // Taken from nStart again, because start has moved past the phases by now.
    if (frame.nGpu)
        event("gpu", "gpu", 2, frame.nStart * m_nUnitUs, U128(*frame.nGpu) * m_nUnitUs);
    fwrite(text, 1, size_t(out - text), m_pChrome);
}

// Both strings go in as they are, without quotes added, so they must already be JSON text.
void CFrameWriters::finish(const std::string& processName, const std::string& metadata)
{
    if (!m_pChrome)
        return;
    // If start was never called, the opening is written here so that the trace is still a complete
    // JSON object.
    if (!m_bStarted)
        fputs(kChromeHeader, m_pChrome);
    const char* separator = m_bFirstEvent ? "" : ",\n";
    fprintf(m_pChrome,
            "%s{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":1,\"args\":{\"name\":%s}},\n"
            "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":1,\"args\":{\"name\":\"frames and phases\"}},\n"
            "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":2,\"args\":{\"name\":\"GPU time, from the "
            "frame's start\"}}\n],\n\"displayTimeUnit\":\"ms\",\n\"otherData\":%s}\n",
            separator, processName.c_str(), metadata.c_str());
}

} // namespace velkor
