#include "workloads/cube/Benchmark_0002.h"
#include "clock/TickCount.h"
#include "console/FrameLines.h"
#include "console/QuitKey.h"
#include "trace/FrameTrace.h"
#include "run/BenchmarkWindow.h"
#include "run/ServerCalls.h"
#include "format/ConsoleLines.h"
#include "format/FailureLines.h"
#include "format/TimingLine.h"
#include "format/Variables.h"
#include "window/EglPlatforms.h"
#include "window/Platform.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

using namespace velkor;

static_assert(std::atomic<bool>::is_always_lock_free, "the exit flag is set from a signal handler");

std::atomic<bool> g_bExit(false);
struct termios g_ioOldStdIn;

// Runs at any moment of the run, so it formats by hand and writes once:
// printf is not async-signal-safe.
void my_handler(int sig)
{
    const int savedErrno = errno;
    // The frames finished so far go first, as they came first.
    releaseFrameLinesFromHandler();
    char line[32];
    size_t length = sizeof g_strCaughtSignalPrefix - 1;
    memcpy(line, g_strCaughtSignalPrefix, length);
    unsigned int value = sig < 0 ? 0u - unsigned(sig) : unsigned(sig);
    if (sig < 0)
        line[length++] = '-';
    char digits[12];
    size_t count = 0;
    do
    {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
        line[length++] = digits[--count];
    line[length++] = '\n';
    const ssize_t written = write(STDOUT_FILENO, line, length);
    (void)written;
    g_bExit = true;
    stopRequested();
    errno = savedErrno;
}

// q ends the run as Ctrl-C does, without a signal's line: the frame in
// progress finishes, and the closing lines follow.
void quitFromKey()
{
    g_bExit = true;
    stopRequested();
}

CBenchmark_0002* g_pBenchmark = nullptr;
CFrameTrace* g_pTrace = nullptr;
std::atomic<bool> g_bCleaningPrinted(false);

// On the watching thread, once the main thread waited on a server past the
// stop signal: what the run would have written at its end, with what it
// has, and the status of a run ended by its signal (or of a lost display).
[[noreturn]] void endWithoutAnswer()
{
    for (int stop : {SIGINT, SIGTERM, SIGHUP})
        signal(stop, SIG_IGN);
    releaseFrameLinesFromHandler();
    restoreTerminalMode();
    g_pTrace->finishWithoutContext();
    const CPlatform* platform = windowPlatform();
    std::string lines =
        failureLine(kFailServerUnanswered, platform ? platform->serverName() : "window system",
                    std::to_string(kUnansweredSeconds).c_str()) +
        "\n";
    if (!g_bCleaningPrinted)
        lines += std::string(g_strCleaningLine) + "\n";
    lines += std::string(g_strDoneLine) + "\n";
    writeStandardOutput(lines.data(), lines.size());
    _exit(g_pBenchmark->m_bDisplayLost ? 1 : 130);
}

void SetFDRAWMode()
{
    tcgetattr(STDIN_FILENO, &g_ioOldStdIn);
    struct termios raw = g_ioOldStdIn;
    raw.c_lflag &= ~tcflag_t(ICANON | ISIG | IEXTEN);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void SetFDToNormalMode()
{
    tcsetattr(STDIN_FILENO, TCSANOW, &g_ioOldStdIn);
}

void reportLostOutput(int error)
{
    fprintf(stderr, "velkor: standard output cannot be written (%s); the run stops\n", strerror(error));
}

// Lines that nobody can read make no result. Standard output is
// line-buffered, so a failed write shows at the line that met it. Its errno is
// long gone by then: one more line, which nobody can read either, brings the
// reason back, and it goes where it can still be read.
bool standardOutputLost()
{
    if (!ferror(stdout))
        return false;
    clearerr(stdout);
    reportLostOutput(fputs("\n", stdout) == EOF || fflush(stdout) == EOF ? errno : EIO);
    return true;
}

// A descriptor among 0, 1 and 2 that was closed would be taken by the next
// file or socket opened, and the timing lines would go into it (the X
// connection, the trace). Each closed one is held open on /dev/null; true
// when standard output was among them.
bool standardOutputWasClosed()
{
    bool outputClosed = false;
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor)
    {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is this one: those below it are open by now.
        const int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != descriptor && opened >= 0)
            close(opened);
        outputClosed = outputClosed || descriptor == STDOUT_FILENO;
    }
    return outputClosed;
}

// SIGTERM (timeout, kill, a service manager) and SIGHUP (a closed terminal)
// end the run as Ctrl-C does, except a SIGHUP that whoever started velkor
// ignores (nohup): the run is meant to outlive its terminal. A reader that
// goes away leaves a write that fails, which ends the run as any lost output
// does, rather than SIGPIPE, which would end the process before the trace is
// finished.
void handleStopSignals()
{
    signal(SIGINT, my_handler);
    signal(SIGTERM, my_handler);
    struct sigaction hangUp;
    if (sigaction(SIGHUP, nullptr, &hangUp) != 0 || hangUp.sa_handler != SIG_IGN)
        signal(SIGHUP, my_handler);
    signal(SIGPIPE, SIG_IGN);
}

// The frame count VELKOR_FRAMES asks for: 0 without the variable; false,
// after the line that says why, for anything but a positive whole number.
bool frameLimit(U64& frames)
{
    frames = 0;
    const char* text = getenv(g_strFramesVariable);
    if (!text)
        return true;
    if (readWholeDecimal(text, text + strlen(text), frames) && frames > 0)
        return true;
    std::cout << failureLine(kFailFrameCount, echoedValue(text).c_str()) << std::endl;
    return false;
}

// Asked before the window layer sees the command line, so that a person
// without a display gets an answer.
const char* const kUsage =
    "velkor: a GPU benchmark. It draws a textured cube of 500000 triangles in a 1440 x 540 window (X11) or\n"
    "off-screen, through EGL and OpenGL ES 3.0, frame after frame, and prints one line per frame with each\n"
    "phase's milliseconds: \"Times : clr:N, bind:N, cpu:N, render:N, swap:N, tot:N\". It reads texture.jpg\n"
    "from the folder it runs in (build/assets). Ctrl-C ends the run cleanly, and so does q typed on the\n"
    "terminal it runs in; other keys do nothing (frames follow each other without waiting).\n"
    "\n"
    "Usage: velkor [--help | --version]\n"
    "velkor has no options: any other argument is handed to the window as its command line.\n"
    "\n"
    "Environment:\n"
    "  VELKOR_FRAMES=N       end the run after N frames, as Ctrl-C would\n"
    "  VELKOR_TRACE=FILE     write every frame's microseconds and GPU time to FILE (CSV)\n"
    "  VELKOR_PLATFORM=P     x11 (the default, a window), wayland (a window on WAYLAND_DISPLAY's compositor),\n"
    "                        device or surfaceless (off-screen, no server)\n"
    "  VELKOR_DEVICE=I|list  the EGL device of VELKOR_PLATFORM=device, or list them\n"
    "\n"
    "velkor-report summarises its output (velkor | velkor-report); scripts/run builds and runs it with a\n"
    "private X server when there is none.\n";

// --help and --version, alone, answer and end the run: 0 or more, the
// status. Any other argument is the window's command line, as it always was;
// velkor has no options, so a person who typed one (a count of seconds, a
// flag from another benchmark) is told on standard error, where the timing
// lines stay untouched, and the run goes on. -1: run.
int answerPerson(int argc, char** argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))
    {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0)
    {
        printf("velkor %s\n", VELKOR_VERSION);
        return 0;
    }
    if (argc < 2)
        return -1;
    std::string arguments;
    for (int i = 1; i < argc; ++i)
        arguments += std::string(i > 1 ? " '" : "'") + echoedValue(argv[i]) + "'";
    fprintf(stderr,
            "velkor: velkor has no options: %s only go%s to the window as its command line; a timed run is "
            "scripts/run SECONDS or VELKOR_FRAMES=N, and its settings are environment variables (velkor --help)\n",
            arguments.c_str(), argc == 2 ? "es" : "");
    return -1;
}

int main(int argc, char** argv)
{
    // First of all: a stop asked for at any moment from here ends the run
    // cleanly, and one asked for before the run starts lets no frame run.
    handleStopSignals();
    if (const int answered = answerPerson(argc, argv); answered >= 0)
        return fflush(stdout) == 0 && !ferror(stdout) ? answered : 1;
    if (standardOutputWasClosed())
    {
        reportLostOutput(EBADF);
        return 1;
    }
    // Timing lines are read live through pipes and files too, and the
    // handler's direct write must land between whole lines.
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    const char* device = getenv(g_strDeviceVariable);
    if (device && strcmp(device, "list") == 0)
        return printEglDevices() ? 0 : 1;

    U64 frames = 0;
    if (!frameLimit(frames))
        return 1;

    CBenchmark_0002 benchmark;
    benchmark.setAssetsPath(".");
    CFrameTrace trace(getenv(g_strTraceVariable), benchmark.texturePath());
    g_pBenchmark = &benchmark;
    g_pTrace = &trace;
    guardServerCalls(endWithoutAnswer);
    if (trace.enabled())
        benchmark.setFrameTrace(&trace);
    if (!benchmark.init(argc, argv))
    {
        benchmark.clean();
        return 1;
    }
    printf("%s\n", g_strDoneLine);
    std::cout << "q to exit, any other key exec next frame" << std::endl;

    holdFrameLines();
    bool linesWritten = true;
    const double start = clockSeconds();
    U64 frame = 0;
    {
        const CQuitKey quitKey(quitFromKey);
        for (; !g_bExit && !benchmark.m_bDisplayLost && linesWritten && (!frames || frame < frames); ++frame)
        {
            benchmark.executeQuant();
            linesWritten = releaseDueFrameLines(coarseMilliseconds());
        }
    }
    const double seconds = clockSeconds() - start;
    linesWritten = linesWritten && releaseFrameLines();
    const int lineError = errno;
    if (const std::optional<tagSystemValue> paced = observedSwapPacing(frame, seconds); paced && linesWritten)
        printf("%s\n", systemLine(*paced).c_str());
    // Whether the frames drew anything, once they are over: a driver that
    // draws nothing times nothing.
    if (frame && linesWritten && !benchmark.m_bDisplayLost)
        for (const tagSystemValue& drawn : drawnLines(benchmark.drawOnceAndReadBack()))
            printf("%s\n", systemLine(drawn).c_str());

    printf("%s\n", g_strCleaningLine);
    g_bCleaningPrinted = true;
    benchmark.clean();
    std::cout << g_strDoneLine << std::endl;
    if (!linesWritten)
        reportLostOutput(lineError);
    const bool outputLost = !linesWritten || standardOutputLost();
    return outputLost || benchmark.m_bDisplayLost ? 1 : 0;
}
