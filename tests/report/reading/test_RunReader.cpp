/*
 * Runs small hand-written logs and traces through the reader and checks what comes out: the
 * figures, the numbers of the lines it refuses and the rows its writers produce. Inputs live in
 * memory streams. The helper analyse() opens them, feeds them to a CRunAnalysis, passes the
 * counted frames on to optional writers and returns the outcome as a Read. Writer output is
 * collected in a Captured, whose text may be looked at only after close(). Expected values follow
 * from the literals, so changing a shared literal such as kTrace shifts line numbers and sums in
 * several tests.
 */
#include "HandWorkedLog.h"
#include "report/output/FrameWriters.h"
#include "report/reading/DisplayText.h"
#include "report/reading/LineReader.h"
#include "report/results/RunResult.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace velkor;

namespace
{
// A three-frame trace: 10.5, 20.25 and 1.001 ms, the GPU timed on the first two.
const char* const kTrace = "# velkor frame trace\n"
                           "# trace_format : 2\n"
                           "# gl.renderer : llvmpipe (LLVM 15.0.6, 256 bits)\n"
                           "# swap_interval : 1\n"
                           "# startup.window_us : 128430\n"
                           "# startup.first_frame_us : 10500\n"
                           "# gpu_timer : GL_EXT_disjoint_timer_query\n"
                           "# start_us counts from the start of set-up; an empty value was not measured\n"
                           "frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us\n"
                           "1,400000,500,0,0,8000,2000,10500,7000\n"
                           "2,410500,250,0,0,18000,2000,20250,15000\n"
                           "3,430750,1,0,0,500,500,1001,\n";
// The timing lines of that trace's run: each phase within a millisecond of the trace's.
const char* const kTraceLog = "gl.renderer : llvmpipe (LLVM 15.0.6, 256 bits)\n"
                              "Times : clr:1, bind:0, cpu:0, render:8, swap:2, tot:11\n"
                              "Caught signal 2\n"
                              "Times : clr:0, bind:0, cpu:0, render:18, swap:2, tot:20\n"
                              "Times : clr:0, bind:0, cpu:0, render:1, swap:0, tot:1\n";

// An output stream that writes to memory, for the writers to fill. Call close() once, after the
// last write: it ends the stream and gives up the buffer.
struct Captured
{
    // The stream stores its buffer and length here when it is flushed or closed, so neither is
    // current while writing goes on.
    char* text = nullptr;
    size_t size = 0;
    // Declared after text and size because members are initialised in order. Placed before them,
    // their own initialisers would overwrite what open_memstream had just stored.
    FILE* file = open_memstream(&text, &size);
    std::string close()
    {
        // Closing comes first: it flushes what is still pending and settles text and size for the
        // copy below.
        fclose(file);
        std::string result(text, size);
        // The buffer of open_memstream belongs to the caller and comes from malloc, hence free and
        // not delete.
        free(text);
        return result;
    }
};

// An input stream over a text held in memory, NUL bytes included, since the length comes from the
// string and not from a terminator. Build it in place: a copy would hold the same stream and close
// it a second time.
class MemoryFile
{
public:
    // fmemopen refuses an empty buffer: an empty input is /dev/null.
    explicit MemoryFile(const std::string& text)
        : m_strText(text),
          m_pFile(text.empty() ? fopen("/dev/null", "r") : fmemopen(m_strText.data(), m_strText.size(), "r"))
    {
    }
    ~MemoryFile() { fclose(m_pFile); }
    FILE* file() const { return m_pFile; }

private:
    // fmemopen reads this buffer in place, so the object keeps its own copy of the text for as
    // long as the stream is open. It must stay declared before m_pFile, whose initialiser uses it.
    std::string m_strText;
    FILE* m_pFile;
};

// A run read from a log, a trace or both; `counted` frames go to `writers`.
struct Read
{
    // Empty when the inputs could be read. The run below is filled in either way, so a test can
    // also check that a refused input left no frames.
    std::optional<tagReadFailure> failure;
    tagRunResult run;
    // The numbers of the frames handed to the callback, in order. Warm-up frames do not reach it.
    std::vector<U64> frameNumbers;
};

// Reads a log, a trace or both; a null pointer means that input was not given, which is different
// from an empty text. The writers are not finished here: a caller that wants the trace events
// closed calls finish() itself.
Read analyse(const std::string* log, const std::string* trace, tagWarmUp warmUp = {}, CFrameWriters* writers = nullptr)
{
    Read read;
    bool started = false;
    // The callback needs the analysis it is being passed to, which does not exist yet when the
    // lambda is written. It goes through this pointer, set after construction and before read()
    // delivers a frame.
    CRunAnalysis* self = nullptr;
    CRunAnalysis analysis(warmUp, [&](const tagFrame& frame) {
        read.frameNumbers.push_back(frame.nNumber);
        if (!writers)
            return;
        // Started at the first counted frame, not up front, because the unit and the presence of a
        // trace are known only once the input's beginning has been read. They shape the output:
        // whole milliseconds for a log, three decimals and a gpu column for a trace. A run without
        // counted frames never starts its writers.
        if (!started)
            writers->start(self->contents().unitUs(), self->contents().bTrace);
        started = true;
        writers->frame(frame);
    });
    self = &analysis;
    // Optionals at function level keep both streams open until the reading is over, and stay empty
    // for an input not given.
    std::optional<MemoryFile> logFile, traceFile;
    if (log)
        logFile.emplace(*log);
    if (trace)
        traceFile.emplace(*trace);
    read.failure = analysis.read(log ? logFile->file() : nullptr, trace ? traceFile->file() : nullptr);
    read.run = analysis.result("test");
    return read;
}

Read analyseLog(const std::string& log, tagWarmUp warmUp = {}, CFrameWriters* writers = nullptr)
{
    return analyse(&log, nullptr, warmUp, writers);
}

// The malformed lines of one input: nCount counts them all, while vFirst keeps the numbers of the
// first five. The reference points into the given Read, which must outlive it.
const tagBadLines& malformed(const Read& read, EInput input)
{
    return read.run.stContents.stMalformed[int(input)];
}
}

// Five lines with differing ends, two of them longer than the reader accepts, the last without a
// newline.
TEST(LineReader, BoundedLinesAndLineEnds)
{
    const std::string longLine(3 * CLineReader::kMaxLineBytes, 'x');
    const std::string text = "one\r\ntwo\n" + longLine + "\nthree\r\r\n" + longLine + "no newline";
    // The cast only satisfies the signature of fmemopen; a stream opened with "r" does not write
    // to the buffer.
    FILE* input = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::vector<std::pair<std::string, bool>> lines;
    CLineReader reader(input);
    tagLine line;
    while (reader.next(line))
        lines.push_back({std::string(line.pBegin, line.pEnd), line.bOverLong});
    EXPECT_FALSE(reader.failed());
    // An over-long line counts once, however many buffers it fills, and so does the last line
    // without a newline. Otherwise the line numbers given for bad lines further down would be
    // wrong.
    EXPECT_EQ(reader.lineNumber(), 5u);
    fclose(input);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], std::make_pair(std::string("one"), false));
    EXPECT_EQ(lines[1], std::make_pair(std::string("two"), false));
    EXPECT_TRUE(lines[2].second);
    // Only a bounded part of an over-long line is handed out, with the flag to say so.
    EXPECT_LE(lines[2].first.size(), CLineReader::kMaxLineBytes);
    EXPECT_EQ(lines[3], std::make_pair(std::string("three\r"), false)) << "only one carriage return is a line end";
    EXPECT_TRUE(lines[4].second);
}

TEST(DisplayText, EveryOutputGetsValidText)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    // The replacement character U+FFFD in UTF-8.
    const std::string bad = "\xEF\xBF\xBD";
    // Ill-formed UTF-8 gives one replacement for each byte: two for the overlong form, three for
    // the surrogate, two for the cut sequence. A well-formed character that may not be shown, such
    // as the control C2 85 or the noncharacter EF BF BE, gives a single one. The literal before
    // "abc" is split because a hex escape would otherwise take those letters as further digits.
    const Case cases[] = {
        {"plain/path.log", "plain/path.log"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"bad\xFF", "bad" + bad},
        {"overlong \xC0\xAF", "overlong " + bad + bad},
        {"surrogate \xED\xA0\x80", "surrogate " + bad + bad + bad},
        {"cut \xE2\x82", "cut " + bad + bad},
        {"bell\x07 tab\t esc\x1B[31m", "bell" + bad + " tab" + bad + " esc" + bad + "[31m"},
        {"C1 \xC2\x85 nonchar \xEF\xBF\xBE", "C1 " + bad + " nonchar " + bad},
        // Shown for what they are: a heading never reversed on screen.
        {"board=\xE2\x80\xAE" "abc", "board=<U+202E>abc"},
        {"zero\xE2\x80\x8Bwidth \xEF\xBB\xBF \xE2\x81\xA6x\xE2\x81\xA9", "zero<U+200B>width <U+FEFF> <U+2066>x<U+2069>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayText(c.in), c.out) << c.in;
    // XML text gets the same replacement for control characters, besides the escapes for the five
    // characters that have a meaning in markup.
    EXPECT_EQ(xmlText("a<b>&\"c'\x01"), "a&lt;b&gt;&amp;&quot;c&apos;" + bad);
}

TEST(RunReader, LinesOfAHandWorkedLog)
{
    // The added frame is the fourth that counts as read; its phases add up, 1 + 1 = 2.
    const std::string log = std::string(g_strHandWorkedLog) + "Times : clr:0, bind:0, cpu:0, render:1, swap:1, tot:2\n";
    Captured csv;
    // No second stream: only the CSV is written.
    CFrameWriters writers(csv.file, nullptr);
    tagWarmUp warmUp;
    warmUp.nFrames = 1;
    const Read read = analyseLog(log, warmUp, &writers);
    const tagRunResult& run = read.run;
    EXPECT_EQ(run.nFramesRead, 4u);
    EXPECT_EQ(run.nSkipped, 1u);
    EXPECT_EQ(run.nFrames, 3u);
    // The counted frames last 20 + 30 + 2 = 52 ms. The skipped first one took the other 10 of the
    // 62 ms checked next, which is why the first CSV row ends at 30 and not at 20.
    EXPECT_EQ(run.fTotalMs, 52);
    EXPECT_EQ(run.nDuration, U128(62)) << "skipped frames are part of the run's time";
    EXPECT_EQ(run.stContents.nIgnored, 4u);
    EXPECT_EQ(malformed(read, EInput::Log).vFirst, std::vector<U64>{8});
    // A line that is well formed but whose phases do not sum to its total is listed apart from the
    // malformed ones, and it is not counted as a frame.
    EXPECT_EQ(run.stContents.stNotAdding[int(EInput::Log)].vFirst, std::vector<U64>{7});
    EXPECT_EQ(run.stContents.cut(), 0u);
    // Elapsed time counts from the run's first frame, skipped or not.
    EXPECT_EQ(csv.close(), "frame,elapsed_ms,clr,bind,cpu,render,swap,tot\n"
                           "2,30,0,0,1,10,9,20\n"
                           "3,60,2,0,0,20,8,30\n"
                           "4,62,0,0,0,1,1,2\n");
}

// What a killed velkor or a full disk leaves: a last line without its newline
// may be cut inside a value (tot:25 read as tot:2), so it is left out and
// named, and a run without velkor's closing lines is told apart from one that
// has them.
TEST(RunReader, CutLastLinesAndClosingLines)
{
    struct Case
    {
        const char* what;
        std::string log;
        U64 frames;
        // Numbers of the last lines left out for want of a newline: at most one for an input.
        std::vector<U64> cut;
        // Whether frames were logged without the closing lines after them.
        bool cutShort;
    };
    const std::string frame = "Times : clr:0, bind:0, cpu:0, render:10, swap:15, tot:25\n";
    const Case cases[] = {
        {"closed", "done...\n" + frame + frame + "cleaning...\ndone...\n", 2, {}, false},
        {"a failure line while cleaning", frame + "cleaning...\nFrame trace stopped: cannot write t: x\ndone...\n", 1, {},
         false},
        {"killed mid-run", "done...\n" + frame + frame, 2, {}, true},
        {"cut inside the last value", "done...\n" + frame + "Times : clr:0, bind:0, cpu:0, render:10, swap:15, tot:2",
         1, {3}, true},
        {"cut inside the done", frame + "cleaning...\ndon", 1, {3}, true},
        {"done without cleaning", frame + "done...\n", 1, {}, true},
        {"no frames (a failed start-up)", "X failed to open display.\n", 0, {}, false},
    };
    for (const Case& c : cases)
    {
        const Read read = analyseLog(c.log);
        EXPECT_EQ(read.run.nFramesRead, c.frames) << c.what;
        EXPECT_EQ(read.run.stContents.stCut[int(EInput::Log)].vFirst, c.cut) << c.what;
        EXPECT_EQ(read.run.stContents.malformed(), 0u) << c.what;
        EXPECT_EQ(read.run.stContents.logCutShort(), c.cutShort) << c.what;
    }

    // A trace cut inside its last GPU value (318.063 ms read as 0.318 ms) loses that row, not its minimum.
    std::string trace = kTrace;
    trace.replace(trace.find("3,430750,1,0,0,500,500,1001,\n"), std::string::npos, "3,430750,1,0,0,500,500,1001,318");
    const Read cut = analyse(nullptr, &trace);
    EXPECT_EQ(cut.run.nFramesRead, 2u);
    EXPECT_EQ(cut.run.stContents.stCut[int(EInput::Trace)].vFirst, std::vector<U64>{12});
    ASSERT_TRUE(cut.run.stGpu);
    EXPECT_EQ(cut.run.stGpu->fMin, 7.0) << "ms";
    EXPECT_FALSE(cut.run.stContents.traceCutShort()) << "a version 2 trace has no end line to miss";

    // From version 3 on a trace closes with an end line, so the same complete rows now count as
    // cut short until one is added.
    std::string current = kTrace;
    current.replace(current.find("trace_format : 2"), 16, "trace_format : 3");
    EXPECT_TRUE(analyse(nullptr, &current).run.stContents.traceCutShort());
    const std::string closed = current + "# trace_end : 3\n";
    const Read ended = analyse(nullptr, &closed);
    EXPECT_FALSE(ended.run.stContents.traceCutShort());
    EXPECT_EQ(ended.run.nFramesRead, 3u);
    // The end line is recognised for what it is, neither a frame nor a malformed line.
    EXPECT_EQ(ended.run.stContents.malformed(), 0u);
}

TEST(RunReader, SkipSecondsLeavesOutTheFramesThatStartEarly)
{
    // Thirty frames of 100 ms, so frame n starts at (n - 1) * 100 ms.
    std::string log;
    for (int i = 0; i < 30; ++i)
        log += "Times : clr:0, bind:0, cpu:0, render:50, swap:50, tot:100\n";
    tagWarmUp warmUp;
    warmUp.fSeconds = 1.0;
    // Frames start at 0, 100, ... 2900 ms: those before 1000 ms go.
    EXPECT_EQ(analyseLog(log, warmUp).run.nSkipped, 10u);
    // The limit of one second still holds. With both limits set the one that skips more decides:
    // 15 frames, neither 10 nor the 25 of both together.
    warmUp.nFrames = 15;
    EXPECT_EQ(analyseLog(log, warmUp).run.nSkipped, 15u);
}

TEST(RunReader, BadLinesCrlfAndOverLongLines)
{
    // Odd lines cannot be parsed. Even ones can, but their phases sum to 0 against a total of 1,
    // and a difference of a single millisecond is enough to leave a frame out.
    std::string log;
    for (int i = 0; i < 8; ++i)
        log += "Times : broken\nTimes : clr:0, bind:0, cpu:0, render:0, swap:0, tot:1\n";
    const Read read = analyseLog(log);
    EXPECT_EQ(malformed(read, EInput::Log).nCount, 8u);
    // Eight were counted above, but only the first five line numbers are kept. The brackets around
    // the vector keep the macro from splitting its arguments at the commas.
    EXPECT_EQ(malformed(read, EInput::Log).vFirst, (std::vector<U64>{1, 3, 5, 7, 9}));
    EXPECT_EQ(read.run.stContents.notAdding(), 8u);
    EXPECT_EQ(read.run.stContents.stNotAdding[int(EInput::Log)].vFirst, (std::vector<U64>{2, 4, 6, 8, 10}));
    EXPECT_EQ(read.run.nFrames, 0u);

    std::string crlf = g_strHandWorkedLog;
    // Inserting at the newline moves it to at + 1, so the search goes on from at + 2. From at + 1
    // it would find the same newline again and never end.
    for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.insert(at, "\r");
    const Read windows = analyseLog(crlf), plain = analyseLog(g_strHandWorkedLog);
    EXPECT_EQ(windows.run.nFrames, plain.run.nFrames);
    EXPECT_EQ(windows.run.fTotalMs, plain.run.fTotalMs);
    EXPECT_EQ(windows.run.stContents.nIgnored, plain.run.stContents.nIgnored);

    // A long stretch of NUL bytes is one malformed line up to its newline, and the frame after it
    // is still read.
    const Read zeros = analyseLog(std::string(100000, '\0') + "\nTimes : clr:0, bind:0, cpu:0, render:1, swap:1, tot:2\n");
    EXPECT_EQ(zeros.run.stContents.malformed(), 1u);
    EXPECT_EQ(zeros.run.nFrames, 1u);
}

TEST(RunReader, SystemBlockAndProblemsAreNotOtherLines)
{
    // Lines of the form "name : value" join the system block only when the name is a known one:
    // gl.unknown and triangles have that form too and end up among the two ignored lines. Five
    // messages are recognised as problems.
    const Read read = analyseLog("gl.vendor : Mesa/X.org\n"
                                 "gl.renderer : llvmpipe (LLVM 15.0.6, 256 bits)\n"
                                 "swap_interval : 1\n"
                                 "gl.unknown : not a block name\n"
                                 "triangles : 500000\n"
                                 "Failed to load texture : can't fopen\n"
                                 "ERROR::SHADER_COMPILATION_ERROR of type: VERTEX\n"
                                 "X failed to open display.\n"
                                 "Error initializing NVidia window system\n"
                                 "Display lost: the frame was not presented (the connection to the X server failed); "
                                 "the run stops\n");
    const tagRunContents& contents = read.run.stContents;
    ASSERT_EQ(contents.vSystem.size(), 3u);
    EXPECT_EQ(contents.vSystem[1].strName, "gl.renderer");
    EXPECT_EQ(contents.vSystem[1].strValue, "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(contents.nProblems, 5u);
    // In the order of the log. Two different messages stand for the same kind, a window that could
    // not be set up.
    const EProblem kinds[] = {EProblem::Texture, EProblem::Shaders, EProblem::Window, EProblem::Window,
                              EProblem::DisplayLost};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(contents.vProblems[i].eKind, kinds[i]) << i;
    EXPECT_EQ(contents.nIgnored, 2u);
}

TEST(RunReader, TraceFramesInMicrosecondsBesideTheirLog)
{
    Captured csv, chrome;
    CFrameWriters writers(csv.file, chrome.file);
    const std::string trace = kTrace, log = kTraceLog;
    const Read read = analyse(&log, &trace, {}, &writers);
    // Has to come before chrome is closed, as it still writes to that stream.
    writers.finish("\"velkor\"", "{}");
    ASSERT_FALSE(read.failure);
    const tagRunResult& run = read.run;
    EXPECT_TRUE(run.stContents.bTrace);
    EXPECT_EQ(run.nUnitUs, 1u);
    EXPECT_EQ(run.nFrames, 3u);
    // 10.5 + 20.25 + 1.001 ms; the log's rounded totals would give 11 + 20 + 1 = 32.
    EXPECT_DOUBLE_EQ(run.fTotalMs, 31.751);
    EXPECT_EQ(run.stContents.nLogFrames, 3u) << "the log's frames are counted beside the trace, not used";
    ASSERT_TRUE(run.stGpu);
    EXPECT_EQ(run.stGpu->nCount, 2u);
    // The mean of 7 and 15 ms. The third frame has no GPU time and is left out of the figures
    // rather than taken as 0.
    EXPECT_DOUBLE_EQ(run.stGpu->fMean, 11.0);
    EXPECT_DOUBLE_EQ(*run.vPhases[kPhaseTotal].fMedian, 10.5);
    EXPECT_TRUE(run.stContents.bGpuTimer);
    EXPECT_EQ(run.stContents.nTraceVersion, 2u);
    ASSERT_EQ(run.stContents.vStartup.size(), 2u);
    EXPECT_EQ(run.stContents.vStartup[0].strName, "window");
    EXPECT_EQ(run.stContents.vStartup[0].nMicroseconds, std::optional<U64>(128430));
    // The renderer and the swap interval. The log names the renderer as well, which does not make
    // a third entry.
    ASSERT_EQ(run.stContents.vSystem.size(), 2u);
    EXPECT_EQ(run.stContents.nIgnored, 1u) << "the signal line";
    // Elapsed time is the end of a frame counted from the start of the first: 410500 + 20250 -
    // 400000 us gives 30.750 ms. The unmeasured GPU time stays an empty field in the last row.
    EXPECT_EQ(csv.close(), "frame,elapsed_ms,clr,bind,cpu,render,swap,tot,gpu\n"
                           "1,10.500,0.500,0.000,0.000,8.000,2.000,10.500,7.000\n"
                           "2,30.750,0.250,0.000,0.000,18.000,2.000,20.250,15.000\n"
                           "3,31.751,0.001,0.000,0.000,0.500,0.500,1.001,\n");
    const std::string events = chrome.close();
    // Times of events count from the first frame's start: 410500 - 400000 = 10500 us.
    EXPECT_NE(events.find("{\"name\":\"frame\",\"cat\":\"frame\",\"ph\":\"X\",\"pid\":1,\"tid\":1,\"ts\":10500,\"dur\":"
                          "20250,\"args\":{\"frame\":2}}"),
              std::string::npos)
        << events;
    // The phases lie end to end inside their frame, so the second frame's render starts after 250
    // us of clr and nothing for bind and cpu: 10500 + 250 = 10750.
    EXPECT_NE(events.find("{\"name\":\"render\",\"cat\":\"phase\",\"ph\":\"X\",\"pid\":1,\"tid\":1,\"ts\":10750,"),
              std::string::npos);

    // A trace of the first format, without a version line, reads the same.
    std::string first = kTrace;
    first.erase(first.find("# trace_format : 2\n"), strlen("# trace_format : 2\n"));
    const Read old = analyse(nullptr, &first);
    EXPECT_EQ(old.run.stContents.nTraceVersion, 1u);
    EXPECT_EQ(old.run.nFrames, 3u);
}

// Rows keep the trace's own numbers; a row that repeats a frame or starts
// before the one before it ended is not velkor's, nor is a padded number.
TEST(RunReader, TraceRowsThatDoNotFollowAreMalformed)
{
    Captured csv;
    CFrameWriters writers(csv.file, nullptr);
    // Frame 5 runs from 431751 to 431754, so frame 6 at 431753 overlaps it, while frame 7 may
    // start exactly at 431754. The missing number 4 is no error: numbers must grow, not be
    // consecutive. The refused rows do not move the point from which the next row is judged.
    const std::string trace = std::string(kTrace) + "x,broken\n"   // line 13
                                                    "5,431751,1,0,0,1,1,3,\n"
                                                    "5,431800,1,0,0,1,1,3,\n"   // repeats frame 5
                                                    "6,431753,1,0,0,1,1,3,\n"   // starts inside frame 5
                                                    "7,431754,1,0,0,1,1,3,\n"
                                                    "8,431757,01,0,0,1,1,3,\n"  // padded
                                                    "9,431760,1,0,0,1,1,9,\n";  // does not add up
    const Read read = analyse(nullptr, &trace, {}, &writers);
    EXPECT_EQ(read.frameNumbers, (std::vector<U64>{1, 2, 3, 5, 7}));
    EXPECT_EQ(malformed(read, EInput::Trace).vFirst, (std::vector<U64>{13, 15, 16, 18}));
    EXPECT_EQ(read.run.stContents.stNotAdding[int(EInput::Trace)].vFirst, std::vector<U64>{19});
    const std::string rows = csv.close();
    // 431754 - 400000 us, the end of frame 5; frame 7 ends 3 us later.
    EXPECT_NE(rows.find("\n5,31.754,"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\n7,31.757,"), std::string::npos) << rows;
}

// A damaged start-up value is a malformed line; the figures still come out.
TEST(RunReader, DamagedStartupValues)
{
    std::string trace = kTrace;
    trace.replace(trace.find("128430"), 6, "abc");
    // The newline in the search text picks the start-up line and not the first frame's total of
    // 10500, which a comma follows. The new value has 21 digits, more than 64 bits can hold.
    trace.replace(trace.find("10500\n"), 5, "123456789012345678901");
    trace.insert(trace.find("# gpu_timer"), "# startup.texture_us : 12abc\n# startup.upload_us : -5\n"
                                             "# startup.shaders_us : 1e3\n# startup.tessellation_us : \n");
    const Read read = analyse(nullptr, &trace);
    EXPECT_EQ(read.run.nFrames, 3u);
    EXPECT_EQ(malformed(read, EInput::Trace).vFirst, (std::vector<U64>{5, 6, 7, 8, 9}));
    // A stage whose value cannot be used keeps its name and has no time, so an output can still
    // list it.
    for (const tagStartupStage& stage : read.run.stContents.vStartup)
        EXPECT_FALSE(stage.nMicroseconds) << stage.strName;
    EXPECT_EQ(read.run.stContents.vStartup.size(), 6u);
}

TEST(RunReader, TracesItCannotRead)
{
    std::string newer = kTrace;
    // Both texts are 16 characters long, so only the digit changes.
    newer.replace(newer.find("trace_format : 2"), 16, "trace_format : 6");
    const Read read = analyse(nullptr, &newer);
    ASSERT_TRUE(read.failure);
    EXPECT_EQ(read.failure->eKind, EReadFailure::NewerTrace);
    EXPECT_EQ(read.failure->nVersion, 6u);
    EXPECT_EQ(read.run.nFrames, 0u) << "no frame of a format it does not know";

    // Columns without the heading lines of a trace. The pair is refused although the log by itself
    // is readable.
    const std::string log = g_strHandWorkedLog, notATrace = "frame,start_us\n";
    const Read wrong = analyse(&log, &notATrace);
    ASSERT_TRUE(wrong.failure);
    EXPECT_EQ(wrong.failure->eKind, EReadFailure::NotATrace);

    // An empty trace (velkor killed before it wrote one) leaves the log alone.
    const std::string empty;
    const Read alone = analyse(&log, &empty);
    EXPECT_FALSE(alone.failure);
    EXPECT_EQ(alone.run.nFrames, 3u);
    EXPECT_FALSE(alone.run.stContents.bTrace);
}

// A log and a trace of different runs: the first frame whose phases differ
// by a millisecond or more refuses the pair.
TEST(RunReader, LogAndTraceOfDifferentRuns)
{
    // The phases in kTrace are 0.5, 0, 0, 8 and 2 ms for frame 1 and 0.25, 0, 0, 18 and 2 ms for
    // frame 2.
    const std::string trace = kTrace;
    struct Case
    {
        const char* log;
        U64 frame;
        EPhase phase;
    };
    // The first log agrees on frame 1, where 1 against 0.5 is within a millisecond, and fails at
    // frame 2 with render 20 against 18. The second differs by 1.5 ms in clr. The third differs by
    // exactly 1 ms in swap, which is already too much. The totals are adapted so that these lines
    // still add up and are refused for the comparison alone.
    const Case cases[] = {
        {"Times : clr:1, bind:0, cpu:0, render:8, swap:2, tot:11\n"
         "Times : clr:0, bind:0, cpu:0, render:20, swap:2, tot:22\n",
         2, kPhaseRender},
        {"Times : clr:2, bind:0, cpu:0, render:8, swap:2, tot:12\n", 1, kPhaseClear},
        {"Times : clr:1, bind:0, cpu:0, render:8, swap:1, tot:10\n", 1, kPhaseSwap},
    };
    for (const Case& c : cases)
    {
        const std::string log = c.log;
        const Read read = analyse(&log, &trace);
        ASSERT_TRUE(read.failure) << c.log;
        EXPECT_EQ(read.failure->eKind, EReadFailure::Disagreement);
        EXPECT_EQ(read.failure->nFrame, c.frame) << c.log;
        EXPECT_EQ(read.failure->ePhase, c.phase) << c.log;
    }
    // A shorter log (the trace outlived it) agrees as far as it goes.
    const std::string shorter = "Times : clr:1, bind:0, cpu:0, render:8, swap:2, tot:11\n";
    const Read read = analyse(&shorter, &trace);
    EXPECT_FALSE(read.failure);
    EXPECT_EQ(read.run.nFrames, 3u);
    EXPECT_EQ(read.run.stContents.nLogFrames, 1u);
}

// Version 4 rows end with each frame's presentation: shown at a time on
// start_us's scale, discarded, or not reported. Frames of 10 ms from 1 ms on:
// frame 1 shown 1 ms after its swap ended, frame 2 discarded, frame 3 shown
// 2.5 ms after, 21.5 ms after frame 1, frame 4 not reported. The rows after
// are not velkor's: a word that is not "discarded", a number with more after
// it, a frame shown before it began.
TEST(RunReader, PresentationOfEachFrame)
{
    // Four heading lines come first, so frame n is on line n + 4. Frame 8 ends after its total,
    // without the two last columns, and is refused as well.
    const std::string trace = "# velkor frame trace\n"
                              "# trace_format : 4\n"
                              "# presentation_clock : CLOCK_MONOTONIC_RAW\n"
                              "frame,start_us,clr_us,bind_us,cpu_us,render_us,swap_us,tot_us,gpu_us,present_us\n"
                              "1,1000,0,0,0,8000,2000,10000,,12000\n"
                              "2,11000,0,0,0,8000,2000,10000,7000,discarded\n"
                              "3,21000,0,0,0,8000,2000,10000,,33500\n"
                              "4,31000,0,0,0,8000,2000,10000,,\n"
                              "5,41000,0,0,0,8000,2000,10000,,discard\n"
                              "6,51000,0,0,0,8000,2000,10000,,61000x\n"
                              "7,61000,0,0,0,8000,2000,10000,,60999\n"
                              "8,71000,0,0,0,8000,2000,10000\n"
                              "# trace_end : 8\n";
    const Read read = analyse(nullptr, &trace);
    ASSERT_FALSE(read.failure);
    EXPECT_EQ(read.run.nFrames, 4u);
    EXPECT_EQ(malformed(read, EInput::Trace).vFirst, (std::vector<U64>{9, 10, 11, 12}));
    ASSERT_TRUE(read.run.stPresentation);
    const tagPresentationFigures& shown = *read.run.stPresentation;
    EXPECT_EQ(shown.strClock, "CLOCK_MONOTONIC_RAW");
    EXPECT_EQ(shown.stCounts.nPresented, 2u);
    EXPECT_EQ(shown.stCounts.nDiscarded, 1u);
    EXPECT_EQ(shown.stCounts.nUnreported, 1u);
    ASSERT_TRUE(shown.stSwapToPresent);
    EXPECT_EQ(shown.stSwapToPresent->nCount, 2u);
    // Counted from the end of the swap, start plus total: 12000 - 11000 us for frame 1 and 33500 -
    // 31000 us for frame 3, so 1 and 2.5 ms with a mean of 1.75.
    EXPECT_DOUBLE_EQ(shown.stSwapToPresent->fMin, 1.0);
    EXPECT_DOUBLE_EQ(shown.stSwapToPresent->fMean, 1.75);
    EXPECT_DOUBLE_EQ(shown.stSwapToPresent->fMax, 2.5);
    ASSERT_TRUE(shown.stInterval);
    EXPECT_EQ(shown.stInterval->nCount, 1u);
    EXPECT_DOUBLE_EQ(*shown.stInterval->fMedian, 21.5);

    // A version 3 trace, the same frames without the column: no presentation figures.
    std::string older = trace.substr(0, trace.find("1,1000"));
    older.replace(older.find("trace_format : 4"), 16, "trace_format : 3");
    // The length is taken from the whole line with its newline, so that no blank line stays
    // behind.
    older.erase(older.find("# presentation_clock"), std::string("# presentation_clock : CLOCK_MONOTONIC_RAW\n").size());
    older.replace(older.find(",present_us"), 11, "");
    older += "1,1000,0,0,0,8000,2000,10000,\n2,11000,0,0,0,8000,2000,10000,7000\n";
    const Read old = analyse(nullptr, &older);
    ASSERT_FALSE(old.failure);
    EXPECT_EQ(old.run.nFrames, 2u);
    EXPECT_EQ(old.run.stContents.malformed(), 0u);
    EXPECT_FALSE(old.run.stPresentation);

    // Intervals only between consecutive shown frames: over a discarded one,
    // which was not shown, but not over one whose presentation nobody told.
    const std::string head = trace.substr(0, trace.find("1,1000"));
    // Both pairs deduce to the same type, a const char pointer and an unsigned, as the loop's list
    // requires. The number is how many intervals are expected between frames 1 and 3.
    for (const auto& [second, intervals] : {std::pair{"discarded", 1u}, std::pair{"", 0u}})
    {
        const std::string gapped = head + "1,1000,0,0,0,8000,2000,10000,,12000\n2,11000,0,0,0,8000,2000,10000,," +
                                   second + "\n3,21000,0,0,0,8000,2000,10000,,33500\n";
        const Read read = analyse(nullptr, &gapped);
        ASSERT_TRUE(read.run.stPresentation);
        // The figure is absent, not zero, when there was no interval to measure.
        EXPECT_EQ(read.run.stPresentation->stInterval ? read.run.stPresentation->stInterval->nCount : 0u, intervals)
            << second;
    }
}

// The display's refresh, counter and flags of each frame shown: how many the
// display stamped, and the rows that are not velkor's (a flag unknown or
// twice, a dangling separator, display columns on a frame not shown or
// missing on one shown).
TEST(RunReader, PresentationFlags)
{
    // Frame n is on line n + 4 again. Frames 1 to 5 are valid: frame 3 shows that the flags may be
    // empty, and frame 5 that a refresh and counter of 0 are values like others. Frame 10 has both
    // of those empty although it was shown, and frame 11 lacks the columns altogether.
    const std::string trace = "# velkor frame trace\n"
                              "# trace_format : 5\n"
                              "# presentation_clock : CLOCK_MONOTONIC\n" +
                              std::string(g_strTraceColumns) + "\n"
                              "1,1000,0,0,0,8000,2000,10000,,12000,16666666,40,vsync|hw_clock|hw_completion\n"
                              "2,11000,0,0,0,8000,2000,10000,,discarded,,,\n"
                              "3,21000,0,0,0,8000,2000,10000,,28000,16666666,41,\n"
                              "4,31000,0,0,0,8000,2000,10000,,,,,\n"
                              "5,41000,0,0,0,8000,2000,10000,,45000,0,0,zero_copy|vsync\n"
                              "6,51000,0,0,0,8000,2000,10000,,55000,0,0,vsync|tearing\n"
                              "7,61000,0,0,0,8000,2000,10000,,65000,0,0,vsync|vsync\n"
                              "8,71000,0,0,0,8000,2000,10000,,75000,0,0,vsync|\n"
                              "9,81000,0,0,0,8000,2000,10000,,discarded,0,0,\n"
                              "10,91000,0,0,0,8000,2000,10000,,95000,,,\n"
                              "11,101000,0,0,0,8000,2000,10000,,105000\n"
                              "# trace_end : 11\n";
    const Read read = analyse(nullptr, &trace);
    ASSERT_FALSE(read.failure);
    EXPECT_EQ(read.run.nFrames, 5u);
    EXPECT_EQ(malformed(read, EInput::Trace).vFirst, (std::vector<U64>{10, 11, 12, 13, 14}));
    EXPECT_EQ(malformed(read, EInput::Trace).nCount, 6u);
    ASSERT_TRUE(read.run.stPresentation);
    const tagShownCounts& counts = read.run.stPresentation->stCounts;
    EXPECT_EQ(counts.nPresented, 3u);
    // Counts the shown frames that carry the display's columns, even with no flag set as in frame
    // 3.
    EXPECT_EQ(counts.nWithFlags, 3u);
    EXPECT_EQ(counts.nStampedByDisplay, 2u) << "frames 1 and 5; frame 3 has no flag";
}
