// The real velkor binary, run as a user runs it and stopped with SIGINT.
#include "format/ConsoleLines.h"
#include "ChildProcess.h"
#include "TempDir.h"
#include "format/SystemBlock.h"
#include "VelkorRun.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

using namespace velkor;

namespace
{
const int kLineTimeoutMs = kVelkorLineTimeoutMs;

size_t indexOf(const std::vector<std::string>& lines, const std::string& wanted, size_t from = 0)
{
    return size_t(std::find(lines.begin() + long(from), lines.end(), wanted) - lines.begin());
}


struct Result
{
    int status;
    std::vector<std::string> lines;
    std::string error;
};

// velkor through a shell line ("$0" is velkor), stopped with SIGINT after a
// few frames unless it ends by itself first.
Result runThroughShell(const std::string& script)
{
    TempDir assets;
    ChildProcess shell({"/bin/bash", "-c", script, VELKOR_BINARY}, withTexture(assets));
    shell.readToEnd(kLineTimeoutMs);
    const int status = shell.wait();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, shell.lines, shell.standardError()};
}
}

namespace
{
// Waits until the process has taken the signal sent to it.
void awaitDelivery(const ChildProcess& process, int sig)
{
    for (int waited = 0; process.signalPending(sig); waited += 1)
    {
        ASSERT_LT(waited, kLineTimeoutMs) << "signal " << sig << " never taken";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
}

// Two interrupts, the second while the run winds down: both are caught, and
// the run ends as after one. A full pipe holds velkor before its next lines,
// which it must write before it can end: once the first interrupt is taken,
// the second cannot come too late, however fast the frames are (the no-op
// driver fills the pipe at once).
TEST(Run, SigintEndsTheRunCleanly)
{
    TempDir assets;
    ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), {"GALLIUM_NOOP=1"}, 4096);
    ASSERT_TRUE(velkor.readUntil("q to exit, any other key exec next frame", kLineTimeoutMs));
    ASSERT_TRUE(readFrames(velkor, 3));
    for (int waited = 0; !velkor.outputFull(); waited += 1)
    {
        ASSERT_LT(waited, 10 * kLineTimeoutMs) << "velkor's output never filled its pipe";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    velkor.signal(SIGINT);
    awaitDelivery(velkor, SIGINT);
    velkor.signal(SIGINT);
    velkor.readToEnd(kLineTimeoutMs);
    const int status = velkor.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::vector<std::string>& lines = velkor.lines;
    // The system block opens the console: each name that velkor-report
    // knows, once, in its order, with a value.
    ASSERT_GT(lines.size(), size_t(kSystemWindowedNameCount));
    std::map<std::string, std::string> system;
    for (size_t i = 0; i < kSystemWindowedNameCount; ++i)
    {
        const std::string prefix = std::string(g_strSystemNames[i]) + " : ";
        ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
        system[g_strSystemNames[i]] = lines[i].substr(prefix.size());
        EXPECT_FALSE(system[g_strSystemNames[i]].empty()) << g_strSystemNames[i];
    }
    EXPECT_EQ(system["surface.width"], "1440");
    EXPECT_EQ(system["surface.height"], "540");
    // Interval 0 is asked for; EGL holds it inside the config's range.
    const int minimum = std::stoi(system["swap_interval.min"]);
    EXPECT_EQ(std::stoi(system["swap_interval"]), std::max(0, minimum));
    const size_t triangles = indexOf(lines, "triangles : 500000");
    const size_t texture = indexOf(lines, "Texture loaded : Color channels = 3, w = 512, h = 512");
    const size_t done = indexOf(lines, "done...");
    const size_t banner = indexOf(lines, "q to exit, any other key exec next frame");
    const size_t caught = indexOf(lines, "Caught signal 2");
    const size_t cleaning = indexOf(lines, "cleaning...");
    ASSERT_LT(cleaning, lines.size());
    // Where an interval asks the display to pace the swaps, the block says
    // whether it does.
    const size_t block = size_t(kSystemWindowedNameCount) + (system["swap_interval"] != "0");
    EXPECT_EQ(triangles, block);
    if (block > size_t(kSystemWindowedNameCount))
    {
        EXPECT_TRUE(lines[block - 1] == "swap_paced : yes" || lines[block - 1] == "swap_paced : no") << lines[block - 1];
    }
    EXPECT_LT(triangles, texture);
    EXPECT_EQ(texture + 1, done);
    EXPECT_EQ(done + 1, banner);
    EXPECT_LT(banner, caught);
    EXPECT_LT(caught, cleaning);
    EXPECT_EQ(lines.back(), "done...");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Caught signal 2"), 2);
    EXPECT_LT(indexOf(lines, "Caught signal 2", caught + 1), lines.size() - 1);

    // Frames run only between the banner and the interrupt, at most the one
    // in progress finishes after it.
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (!isTimingLine(lines[i]))
            continue;
        EXPECT_GT(i, banner);
        EXPECT_LT(i, cleaning);
        const auto values = timingValues(lines[i]);
        EXPECT_EQ(values[0] + values[1] + values[2] + values[3] + values[4], values[5]) << lines[i];
    }
    EXPECT_LE(std::count_if(lines.begin() + long(caught), lines.end(), isTimingLine), 1);
}

TEST(Run, UnreachableDisplayFailsWithStatusOne)
{
    TempDir assets;
    ChildProcess velkor({VELKOR_BINARY}, assets.path(), {"DISPLAY=:65000", "VELKOR_TRACE=" + assets.file("run.trace.csv")});
    velkor.readToEnd(kLineTimeoutMs);
    const int status = velkor.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(velkor.lines,
              (std::vector<std::string>{"X failed to open display.", "Error initializing NVidia window system"}));
    EXPECT_EQ(velkor.standardError(), std::string(g_strNoDisplayAdvice) + "\n") << "advice for the person";
    // A run that could not start leaves no trace where there was none, and
    // an earlier run's trace as it was.
    EXPECT_FALSE(std::filesystem::exists(assets.file("run.trace.csv")));
    writeText(assets.file("run.trace.csv"), "an earlier run's\n");
    ChildProcess again({VELKOR_BINARY}, assets.path(), {"DISPLAY=:65000", "VELKOR_TRACE=" + assets.file("run.trace.csv")});
    again.readToEnd(kLineTimeoutMs);
    const int againStatus = again.wait();
    EXPECT_TRUE(WIFEXITED(againStatus) && WEXITSTATUS(againStatus) == 1);
    EXPECT_EQ(readText(assets.file("run.trace.csv")), "an earlier run's\n");
}

// A person who asks gets an answer, with or without a display.
TEST(Run, HelpAndVersionWithoutADisplay)
{
    TempDir assets;
    for (const char* option : {"--help", "-h", "--version"})
    {
        ChildProcess velkor({VELKOR_BINARY, option}, assets.path(), {"DISPLAY="});
        velkor.readToEnd(kLineTimeoutMs);
        const int status = velkor.wait();
        ASSERT_TRUE(WIFEXITED(status)) << option;
        EXPECT_EQ(WEXITSTATUS(status), 0) << option;
        ASSERT_FALSE(velkor.lines.empty()) << option;
        if (std::string(option) == "--version")
            EXPECT_EQ(velkor.lines, std::vector<std::string>{std::string("velkor ") + VELKOR_VERSION_TEXT});
        else
            EXPECT_EQ(velkor.lines[0].rfind("velkor: a GPU benchmark.", 0), 0u) << velkor.lines[0];
    }
}

// Started where there is no texture: the seed's message, the block's mark
// (so that the run is another configuration to the report and the store),
// and on standard error the folder looked in and the way to run.
TEST(Run, AMissingTextureIsNamedAndMarked)
{
    TempDir empty;
    ChildProcess velkor({VELKOR_BINARY}, empty.path(),
                        {"VELKOR_PLATFORM=surfaceless", "GALLIUM_NOOP=1", "VELKOR_FRAMES=3", "DISPLAY"});
    velkor.readToEnd(kLineTimeoutMs);
    const int status = velkor.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(std::find(velkor.lines.begin(), velkor.lines.end(), "texture : missing"), velkor.lines.end());
    EXPECT_NE(std::find(velkor.lines.begin(), velkor.lines.end(), "Failed to load texture : can't fopen"),
              velkor.lines.end());
    EXPECT_EQ(velkor.standardError(),
              "velkor: no readable texture.jpg in " + std::filesystem::canonical(empty.path()).string() +
                  ": velkor reads it from the folder it runs in; run it in build/assets (cd build/assets && "
                  "../velkor), or with scripts/run; this run draws the cube without it and is marked so\n");
}

namespace
{
// The top-level windows whose WM_COMMAND is `command`, as any X client sees them.
size_t windowsWithCommand(const std::vector<std::string>& command)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    size_t found = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count; ++i)
    {
        char** words = nullptr;
        int wordCount = 0;
        if (!XGetCommand(display, children[i], &words, &wordCount))
            continue;
        found += std::vector<std::string>(words, words + wordCount) == command;
        XFreeStringList(words);
    }
    if (children)
        XFree(children);
    XCloseDisplay(display);
    return found;
}

std::string argumentsNote(const std::string& quoted, bool several)
{
    return "velkor: velkor has no options: " + quoted + " only go" + (several ? "" : "es") +
           " to the window as its command line; a timed run is scripts/run SECONDS or VELKOR_FRAMES=N, and its "
           "settings are environment variables (velkor --help)\n";
}
}

// velkor has no options: its command line is the window's, as the window
// system hands it to any client. A person who typed an option anyway (a
// count of seconds, a flag of another benchmark) is told on standard error,
// and the run goes on with its standard output as ever.
TEST(Run, TheCommandLineGoesToTheWindow)
{
    TempDir assets;
    const std::vector<std::string> command = {VELKOR_BINARY, "--alpha", "two words"};
    ChildProcess velkor(command, withTexture(assets), {"GALLIUM_NOOP=1"});
    ASSERT_TRUE(velkor.readUntil("q to exit, any other key exec next frame", kLineTimeoutMs));
    EXPECT_EQ(windowsWithCommand(command), 1u);
    EXPECT_EQ(std::filesystem::path(command[0]).filename(), "velkor");
    velkor.signal(SIGINT);
    velkor.readToEnd(kLineTimeoutMs);
    const int status = velkor.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(velkor.standardError(), argumentsNote("'--alpha' 'two words'", true));

    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"20"}, "'20'"},
        {{"--hepl"}, "'--hepl'"},
        {{"--version", "--help"}, "'--version' '--help'"},
        {{"\x1b[2J"}, "'\\x1b[2J'"},
    };
    for (const auto& [arguments, quoted] : cases)
    {
        std::vector<std::string> argv = {VELKOR_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        TempDir other;
        ChildProcess run(argv, withTexture(other), {"VELKOR_PLATFORM=surfaceless", "GALLIUM_NOOP=1", "VELKOR_FRAMES=3"});
        run.readToEnd(kLineTimeoutMs);
        const int runStatus = run.wait();
        ASSERT_TRUE(WIFEXITED(runStatus)) << quoted;
        EXPECT_EQ(WEXITSTATUS(runStatus), 0) << quoted;
        EXPECT_EQ(countTimingLines(run.lines), 3u) << quoted;
        EXPECT_EQ(run.standardError(), argumentsNote(quoted, arguments.size() > 1)) << quoted;
    }
}

namespace
{
// velkor with a pseudo-terminal as its standard input and controlling
// terminal, as in a person's shell; its standard output and error go to
// files, so that a fast run cannot fill the terminal. Killed and reaped
// with the object.
class TerminalRun
{
public:
    // `ownSession`: velkor in a session of its own, the terminal not its
    // controlling one, as scripts/run starts it.
    TerminalRun(const TempDir& folder, struct termios mode, bool ownSession) : m_strOutput(folder.file("console.log"))
    {
        const std::string assets = withTexture(folder);
        m_nPid = forkpty(&m_nTerminal, nullptr, &mode, nullptr);
        if (m_nPid != 0)
            return;
        if (ownSession)
            startInASessionOfItsOwn();
        if (chdir(assets.c_str()) != 0)
            _exit(127);
        const int output = open(m_strOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int error = open(folder.file("error.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(output, STDOUT_FILENO);
        dup2(error, STDERR_FILENO);
        setenv("VELKOR_PLATFORM", "surfaceless", 1);
        setenv("GALLIUM_NOOP", "1", 1);
        // As any run at the no-op driver: its own leaks out of a sanitized run's report.
        if (const char* noopLeaks = getenv("VELKOR_NOOP_LSAN_OPTIONS"))
            setenv("LSAN_OPTIONS", noopLeaks, 1);
        execl(VELKOR_BINARY, VELKOR_BINARY, nullptr);
        _exit(127);
    }
    ~TerminalRun()
    {
        if (m_nPid > 0 && !m_bReaped)
        {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, nullptr, 0);
        }
        if (m_nTerminal >= 0)
            close(m_nTerminal);
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    bool started() const { return m_nPid > 0; }
    struct termios mode() const
    {
        struct termios now = {};
        tcgetattr(m_nTerminal, &now);
        return now;
    }
    // Waits until the terminal hands keys over as typed: velkor reads them.
    bool awaitKeysAsTyped() const
    {
        for (int waited = 0; waited < kLineTimeoutMs; ++waited)
        {
            if (!(mode().c_lflag & ICANON))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void type(const std::string& keys) const { ASSERT_EQ(write(m_nTerminal, keys.data(), keys.size()), ssize_t(keys.size())); }
    size_t frames() const { return countTimingLines(lines()); }
    bool awaitFramesBeyond(size_t frames) const
    {
        for (int waited = 0; waited < kLineTimeoutMs; ++waited)
        {
            if (this->frames() > frames)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // The wait status; -1 when it did not end in time.
    int wait()
    {
        for (int waited = 0; waited < kLineTimeoutMs; ++waited)
        {
            int status = 0;
            if (waitpid(m_nPid, &status, WNOHANG) == m_nPid)
            {
                m_bReaped = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> all;
        std::istringstream text(readText(m_strOutput));
        for (std::string line; std::getline(text, line);)
            all.push_back(line);
        return all;
    }

private:
    // A session leader cannot start another session: a child does, and
    // dies with this process, which ends as it ends.
    static void startInASessionOfItsOwn()
    {
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child == 0)
        {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent || setsid() < 0)
                _exit(127);
            return;
        }
        int status = 0;
        while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
        _exit(child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 127);
    }

    std::string m_strOutput;
    int m_nTerminal = -1;
    pid_t m_nPid = -1;
    bool m_bReaped = false;
};

bool sameMode(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}
}

// On a terminal, q ends the run as Ctrl-C does (its closing lines, status
// 0, without a signal's line); other keys leave the frames going, and the
// terminal's own Ctrl-C still interrupts. The terminal gets its mode back.
TEST(Run, QOnTheTerminalEndsTheRun)
{
    struct Case
    {
        const char* what;
        const char* keys;
        bool ownSession;
        bool signalled;
    };
    for (const Case& c : {Case{"q", "q", false, false}, Case{"Ctrl-C", "\x03", false, true},
                          Case{"q in a session of its own", "q", true, false}})
    {
        // A terminal's mode as a shell leaves it for its commands.
        struct termios before = {};
        cfmakeraw(&before);
        before.c_iflag |= ICRNL;
        before.c_oflag |= OPOST | ONLCR;
        before.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
        before.c_cc[VINTR] = 3;
        before.c_cc[VMIN] = 1;
        // As the kernel holds it, which fills in what a terminal adds.
        int pair[2];
        ASSERT_EQ(openpty(&pair[0], &pair[1], nullptr, &before, nullptr), 0);
        tcgetattr(pair[0], &before);
        close(pair[0]);
        close(pair[1]);
        TempDir folder;
        TerminalRun velkor(folder, before, c.ownSession);
        ASSERT_TRUE(velkor.started());
        ASSERT_TRUE(velkor.awaitKeysAsTyped()) << c.what;
        EXPECT_TRUE(velkor.mode().c_lflag & ISIG) << "the signal keys stay on";
        EXPECT_FALSE(velkor.mode().c_lflag & ECHO) << "keys are not echoed among the timing lines";
        velkor.type("x ");
        ASSERT_TRUE(velkor.awaitFramesBeyond(velkor.frames())) << "other keys leave the frames going";
        velkor.type(c.keys);
        const int status = velkor.wait();
        ASSERT_TRUE(WIFEXITED(status)) << c.what << ": status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
        const std::vector<std::string> lines = velkor.lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                  std::vector<std::string>({"cleaning...", "done..."}))
            << c.what;
        EXPECT_GT(countTimingLines(lines), 0u);
        EXPECT_EQ(indexOf(lines, "Caught signal 2") < lines.size(), c.signalled) << c.what;
        EXPECT_TRUE(sameMode(velkor.mode(), before)) << c.what << ": the terminal's mode given back";
    }
}

// After its frames velkor reads one frame back and says whether the scene
// was drawn: llvmpipe draws the cube, the no-op driver draws nothing (not
// even the clear). Between the last frame's line and the closing lines.
TEST(Run, SaysWhetherItsFramesWereDrawn)
{
    for (const bool noop : {false, true})
    {
        TempDir assets;
        std::vector<std::string> environment = {"VELKOR_PLATFORM=surfaceless", "VELKOR_FRAMES=3", "DISPLAY"};
        if (noop)
            environment.push_back("GALLIUM_NOOP=1");
        ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), environment);
        velkor.readToEnd(kLineTimeoutMs);
        const int status = velkor.wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        const std::vector<std::string>& lines = velkor.lines;
        const size_t drawn = indexOf(lines, noop ? "drawn : no" : "drawn : yes");
        ASSERT_LT(drawn + 1, lines.size()) << (noop ? "no-op" : "llvmpipe");
        EXPECT_TRUE(isTimingLine(lines[drawn - 1])) << lines[drawn - 1];
        EXPECT_EQ(lines[drawn + 2], "cleaning...");
        const std::string coverage = lines[drawn + 1];
        ASSERT_EQ(coverage.rfind("drawn.coverage : ", 0), 0u) << coverage;
        const double percent = std::stod(coverage.substr(17));
        if (noop)
            EXPECT_EQ(coverage, "drawn.coverage : 0.0");
        else
        {
            // The cube, whatever its angle: more than a sliver, less than the frame.
            EXPECT_GT(percent, 5.0) << coverage;
            EXPECT_LT(percent, 80.0) << coverage;
        }
    }
}

// A clock that cannot be read must stop the run even in a Release build, and
// say where.
TEST(Run, FailedClockAbortsNamingTheSource)
{
    TempDir assets;
    ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), {"LD_PRELOAD+=" VELKOR_FAILCLOCK});
    velkor.readToEnd(kLineTimeoutMs);
    const int status = velkor.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(std::count_if(velkor.lines.begin(), velkor.lines.end(), isTimingLine), 0);
    const std::string error = velkor.standardError();
    EXPECT_NE(error.find("Benchmark_0002.cpp"), std::string::npos) << error;
    EXPECT_NE(error.find("U64 GetTickCount(): Assertion `false' failed."), std::string::npos) << error;
}

// The X server goes away under a running velkor: the run stops after the
// frame in flight, says why in one line, prints no result for a frame that
// was not presented, and still cleans up before it exits non-zero.
TEST(Run, LostDisplayStopsTheRun)
{
    TempDir assets;
    ChildProcess server({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1920x1080x24"},
                        assets.path());
    std::string display;
    ASSERT_TRUE(server.readLine(display, kLineTimeoutMs)) << server.standardError();
    ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), {"DISPLAY=:" + display});
    ASSERT_TRUE(readFrames(velkor, 3));
    server.signal(SIGKILL);
    server.wait();
    velkor.readToEnd(kLineTimeoutMs);
    const int status = velkor.wait();

    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << velkor.standardError();
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<std::string>& lines = velkor.lines;
    const std::string lost =
        "Display lost: the frame was not presented (the connection to the X server failed); the run stops";
    const size_t at = indexOf(lines, lost);
    ASSERT_LT(at, lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + long(at), lines.end()),
              std::vector<std::string>({lost, "cleaning...", "done..."}));
    EXPECT_EQ(velkor.standardError(), "");
}

// An X server that stops answering, mid-run (velkor waits in its swap) and
// before velkor starts (it waits for the server's greeting): the stop
// signal still ends the run.
TEST(Run, AStoppedXServerDoesNotHoldTheRun)
{
    for (const bool midRun : {true, false})
    {
        TempDir assets;
        ChildProcess server({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1920x1080x24"},
                            assets.path());
        std::string display;
        ASSERT_TRUE(server.readLine(display, kLineTimeoutMs)) << server.standardError();
        const std::string trace = assets.file("run.trace.csv");
        if (!midRun)
            server.signal(SIGSTOP);
        ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), {"DISPLAY=:" + display, "VELKOR_TRACE=" + trace});
        if (midRun)
        {
            ASSERT_TRUE(readFrames(velkor, 2));
            server.signal(SIGSTOP);
        }
        expectEndsWithoutAnswer(velkor, "X server", trace, midRun);
        server.signal(SIGCONT);
    }
}

// The X server dies while the window layer is setting up, at three of its
// steps: velkor names the loss and the layer's failure, cleans up and exits
// 1, where Xlib alone would end it with its own line from inside the call.
TEST(Run, DisplayLostDuringSetUp)
{
    for (const char* step : {"XCreateSimpleWindow", "XSetWMProtocols", "eglQuerySurface"})
    {
        TempDir assets;
        ChildProcess server({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1920x1080x24"},
                            assets.path());
        std::string display;
        ASSERT_TRUE(server.readLine(display, kLineTimeoutMs)) << server.standardError();
        ChildProcess velkor({VELKOR_BINARY}, withTexture(assets),
                            {"DISPLAY=:" + display, "LD_PRELOAD+=" VELKOR_KILLX, std::string("VELKOR_TEST_KILL_X=") + step,
                             "VELKOR_TEST_X_PID=" + std::to_string(server.pid())});
        velkor.readToEnd(kLineTimeoutMs);
        const int status = velkor.wait();
        server.wait();
        ASSERT_TRUE(WIFEXITED(status)) << step << ": status " << status << "\n" << velkor.standardError();
        EXPECT_EQ(WEXITSTATUS(status), 1) << step;
        EXPECT_EQ(velkor.lines, (std::vector<std::string>{"Display lost during set-up: the connection to the X "
                                                          "server failed",
                                                          "Error initializing NVidia window system"}))
            << step;
        EXPECT_EQ(velkor.standardError(), "") << step;
    }
}

// Lines that nobody can read are no result: the run stops and says why where
// it can still be read.
TEST(Run, LostStandardOutputStopsTheRun)
{
    struct Case
    {
        const char* what;
        const char* script;
        const char* reason;
    };
    const Case cases[] = {
        {"full device", "exec \"$0\" > /dev/full", "No space left on device"},
        // The reader goes: the write fails rather than SIGPIPE ending velkor.
        {"pipe closed", "\"$0\" | head -n 25 > /dev/null; exit ${PIPESTATUS[0]}", "Broken pipe"},
        // Else the X connection would take descriptor 1 and the timing lines with it.
        {"closed before the start", "exec \"$0\" >&-", "Bad file descriptor"},
    };
    for (const Case& c : cases)
    {
        const Result result = runThroughShell(c.script);
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.error, std::string("velkor: standard output cannot be written (") + c.reason +
                                    "); the run stops\n")
            << c.what;
    }
}

// A closed standard input or error is no reason to stop: each is held on
// /dev/null, so no file or socket that velkor opens can take its place.
TEST(Run, ClosedInputAndErrorLeaveTheRunGoing)
{
    const Result result = runThroughShell("VELKOR_FRAMES=3 exec \"$0\" <&- 2>&-");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(countTimingLines(result.lines), 3u);
    ASSERT_FALSE(result.lines.empty());
    EXPECT_EQ(result.lines.back(), "done...");
}

// VELKOR_FRAMES ends the run after that many frames as an interrupt would,
// and anything but a positive whole number is refused before any work.
TEST(Run, FrameCountEndsTheRun)
{
    TempDir assets;
    ChildProcess velkor({VELKOR_BINARY}, withTexture(assets), {"VELKOR_FRAMES=4"});
    velkor.readToEnd(kLineTimeoutMs);
    const int status = velkor.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(countTimingLines(velkor.lines), 4u);
    ASSERT_GE(velkor.lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(velkor.lines.end() - 2, velkor.lines.end()),
              std::vector<std::string>({"cleaning...", "done..."}));
    EXPECT_EQ(indexOf(velkor.lines, "Caught signal 2"), velkor.lines.size()) << "no signal was involved";

    for (const char* value : {"0", "-3", "abc", "5x", "", "007", "18446744073709551616"})
    {
        TempDir other;
        ChildProcess refused({VELKOR_BINARY}, withTexture(other), {std::string("VELKOR_FRAMES=") + value});
        refused.readToEnd(kLineTimeoutMs);
        const int refusedStatus = refused.wait();
        EXPECT_TRUE(WIFEXITED(refusedStatus) && WEXITSTATUS(refusedStatus) == 1) << value;
        EXPECT_EQ(refused.lines, std::vector<std::string>({std::string("VELKOR_FRAMES=") + value +
                                                           ": the number of frames must be a whole number from 1 "
                                                           "to 18446744073709551615"}))
            << value;
    }
    // A refused value is shown on the refusal's one line: nothing it holds
    // can pass for a timing line in the log.
    TempDir other;
    ChildProcess refused({VELKOR_BINARY}, withTexture(other),
                         {"VELKOR_FRAMES=1\nTimes : clr:0, bind:0, cpu:0, render:0, swap:0, tot:0"});
    refused.readToEnd(kLineTimeoutMs);
    refused.wait();
    EXPECT_EQ(refused.lines, std::vector<std::string>({"VELKOR_FRAMES=1\\nTimes : clr:0, bind:0, cpu:0, render:0, "
                                                       "swap:0, tot:0: the number of frames must be a whole number "
                                                       "from 1 to 18446744073709551615"}));
}

// A hang-up ends the run as Ctrl-C does, unless whoever started velkor
// ignores it (nohup): then the run goes on through it and ends at SIGINT.
TEST(Run, HangUpEndsTheRunUnlessIgnored)
{
    struct Case
    {
        const char* what;
        std::string script;
        bool survives;
    };
    const Case cases[] = {
        {"a terminal's", "exec \"$0\"", false},
        {"under nohup", "exec nohup \"$0\"", true},
    };
    for (const Case& c : cases)
    {
        TempDir assets;
        ChildProcess velkor({"/bin/sh", "-c", c.script, VELKOR_BINARY}, withTexture(assets),
                            {"GALLIUM_NOOP=1", "VELKOR_PLATFORM=surfaceless"});
        ASSERT_TRUE(readFrames(velkor, 3)) << c.what;
        velkor.signal(SIGHUP);
        awaitDelivery(velkor, SIGHUP);
        if (c.survives)
        {
            // Frames after the hang-up: it was not taken for a stop.
            ASSERT_TRUE(readFrames(velkor, 3)) << c.what;
            velkor.signal(SIGINT);
        }
        velkor.readToEnd(kLineTimeoutMs);
        const int status = velkor.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;
        EXPECT_EQ(indexOf(velkor.lines, "Caught signal 1") < velkor.lines.size(), !c.survives) << c.what;
        EXPECT_EQ(indexOf(velkor.lines, "Caught signal 2") < velkor.lines.size(), c.survives) << c.what;
        ASSERT_GE(velkor.lines.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(velkor.lines.end() - 2, velkor.lines.end()),
                  std::vector<std::string>({"cleaning...", "done..."}))
            << c.what;
    }
}
