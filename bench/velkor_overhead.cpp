// What velkor's own frame loop costs: velkor's frames per second against a
// bare loop of the same window (or pbuffer), scene and draw that reads no
// clock of its own, prints no line and keeps no trace, side by side in one run.
//
//   GALLIUM_NOOP=1 velkor_overhead [--frames N] [--rounds R]
//
// Each variant runs as a fresh process for N frames and for N/10 frames; the
// difference of the two is the cost of 0.9 N frames without the start-up
// both share, in wall time and in the process's own CPU time (user and
// system). The CPU time is the steadier figure on a shared machine: time
// that the hypervisor or other processes take is not in it. The variants run
// in a new order each round, so that a machine that slows down slows them
// all alike; each figure is the median over the rounds, each ratio the
// median of the rounds' ratios with the least and greatest of them, so that
// a ratio's precision shows beside it. velkor's standard
// output goes to a pipe that this program drains (as `velkor | tee` would)
// or to a file; the traced variants write their trace to a file as well.
//
// Run it where velkor runs: under an X server (xvfb-run), or off-screen with
// VELKOR_PLATFORM=device. GALLIUM_NOOP=1 is the fast GPU every machine has;
// without it llvmpipe measures (use few frames: --frames 100).
#include "clock/TickCount.h"
#include "window/nvgldemo.h"
#include "workloads/cube/Benchmark_0002.h"

#include <GLES3/gl3.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace velkor;

extern char** environ;

namespace
{
// The cube's frame with nothing of velkor's around it. Its rotation clock is
// read as velkor reads it, in whole milliseconds, so that the angle, and the
// uniform the driver uploads, changes as often as in velkor's frames. An
// angle new each frame made the no-op driver keep every upload (about 200
// bytes a frame, 150 MB at 300 000 frames), and was more driver work than
// velkor's frames do.
void bareFrame(CBenchmark_0002& cube, U64 sceneStart)
{
    glClearColor(0.2f, 0.3f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, cube.m_nTexture);
    const unsigned int program = cube.m_pShader->m_nProgram;
    glUseProgram(program);
    const float angle = cube.rotationAngle(monotonicMilliseconds() - sceneStart);
    const glm::mat4 model =
        glm::rotate(glm::mat4(1.0f), angle, glm::vec3(cube.m_fAxisX, cube.m_fAxisY, cube.m_fAxisZ));
    const glm::mat4 view =
        glm::translate(glm::mat4(1.0f), glm::vec3(cube.m_fTranslateX, cube.m_fTranslateY, cube.m_fTranslateZ));
    const glm::mat4 projection = glm::perspective(
        glm::radians(cube.m_fFov), float(cube.m_nViewWidth) / float(cube.m_nViewHeight), 0.1f, 100.0f);
    const GLint modelLocation = glGetUniformLocation(program, "model");
    const GLint viewLocation = glGetUniformLocation(program, "view");
    glUniformMatrix4fv(modelLocation, 1, GL_FALSE, glm::value_ptr(model));
    glUniformMatrix4fv(viewLocation, 1, GL_FALSE, glm::value_ptr(view));
    glUniformMatrix4fv(glGetUniformLocation(program, "projection"), 1, GL_FALSE, glm::value_ptr(projection));
    glBindVertexArray(cube.m_nVAO);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(3 * cube.m_nTriangles));
    eglSwapBuffers(demoState.display, demoState.surface);
    cube.m_pPlatform->finishFrame();
    // The window system's events, read as velkor reads them: that work is
    // the window system's, not velkor's own.
    cube.m_pPlatform->handleEvents();
}

int bareLoop(unsigned long long frames)
{
    CBenchmark_0002 cube;
    cube.setAssetsPath(".");
    char name[] = "velkor";
    char* argv[] = {name, nullptr};
    if (!cube.init(1, argv))
        return 1;
    const U64 sceneStart = monotonicMilliseconds();
    for (unsigned long long frame = 0; frame < frames; ++frame)
        bareFrame(cube, sceneStart);
    cube.clean();
    return 0;
}

enum class EOutput
{
    Pipe,
    File,
};

struct tagCost
{
    double fWall;
    double fCpu;
};

struct tagVariant
{
    const char* strName;
    bool bBare;
    EOutput eOutput;
    bool bTrace;
    std::vector<double> vWall, vCpu; // seconds of 0.9 N frames, one a round
};

// The wall seconds of one process of `frames` frames, from its start to its
// end, and its own CPU seconds.
tagCost timedRun(const tagVariant& variant, const std::string& self, const std::string& velkor,
                 unsigned long long frames, const std::string& folder)
{
    std::vector<std::string> args = variant.bBare ? std::vector<std::string>{self, "--bare", std::to_string(frames)}
                                                  : std::vector<std::string>{velkor};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (strncmp(*entry, "VELKOR_FRAMES=", 14) != 0 && strncmp(*entry, "VELKOR_TRACE=", 13) != 0)
            environment.push_back(*entry);
    environment.push_back("VELKOR_FRAMES=" + std::to_string(frames));
    if (variant.bTrace)
        environment.push_back("VELKOR_TRACE=" + folder + "/run.trace.csv");
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int ends[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (variant.eOutput == EOutput::Pipe && !variant.bBare)
    {
        if (pipe2(ends, O_CLOEXEC) != 0)
            return {0, 0};
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    }
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder + "/run.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error)
    {
        fprintf(stderr, "velkor_overhead: cannot start %s: %s\n", argv[0], strerror(error));
        exit(1);
    }
    if (ends[1] >= 0)
    {
        close(ends[1]);
        char buffer[1 << 16];
        while (read(ends[0], buffer, sizeof buffer) > 0)
        {
        }
        close(ends[0]);
    }
    int status = 0;
    rusage usage = {};
    wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        fprintf(stderr, "velkor_overhead: %s ended with status %d\n", variant.strName, status);
        exit(1);
    }
    auto secondsOf = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds, secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime)};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
}

int main(int argc, char** argv)
{
    unsigned long long frames = 200000;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (strcmp(argv[i], "--bare") == 0)
            return bareLoop(std::stoull(argv[i + 1]));
        if (strcmp(argv[i], "--frames") == 0)
            frames = std::stoull(argv[i + 1]);
        else if (strcmp(argv[i], "--rounds") == 0)
            rounds = std::stoi(argv[i + 1]);
    }
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    const std::string velkor = (self.parent_path().parent_path() / "velkor").string();
    char pattern[] = "/tmp/velkor-overhead-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    std::filesystem::copy_file(self.parent_path().parent_path() / "assets" / "texture.jpg", folder + "/texture.jpg");
    if (chdir(folder.c_str()) != 0)
        return 1;

    std::vector<tagVariant> variants = {
        {"bare loop", true, EOutput::File, false, {}, {}},
        {"velkor, output to a pipe", false, EOutput::Pipe, false, {}, {}},
        {"velkor, output to a file", false, EOutput::File, false, {}, {}},
        {"velkor traced, output to a pipe", false, EOutput::Pipe, true, {}, {}},
        {"velkor traced, output to a file", false, EOutput::File, true, {}, {}},
    };
    const unsigned long long few = frames / 10;
    std::vector<size_t> order(variants.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::mt19937 random(20261216);
    for (int round = 0; round < rounds; ++round)
    {
        std::shuffle(order.begin(), order.end(), random);
        for (size_t index : order)
        {
            tagVariant& variant = variants[index];
            const tagCost many = timedRun(variant, self.string(), velkor, frames, folder);
            const tagCost start = timedRun(variant, self.string(), velkor, few, folder);
            variant.vWall.push_back(many.fWall - start.fWall);
            variant.vCpu.push_back(many.fCpu - start.fCpu);
        }
    }
    std::filesystem::remove_all(folder);

    const double counted = double(frames - few);
    auto wallFps = [&](const tagVariant& v) { return counted / median(v.vWall); };
    auto cpuNs = [&](const tagVariant& v) { return 1e9 * median(v.vCpu) / counted; };
    printf("%llu frames against %llu, %d rounds; of the %llu between, medians over the rounds\n", frames, few,
           rounds, frames - few);
    printf("  %-34s %12s %14s\n", "", "frames/s", "CPU ns/frame");
    for (const tagVariant& v : variants)
        printf("  %-34s %12.1f %14.0f\n", v.strName, wallFps(v), cpuNs(v));
    // Each round's ratio of b's seconds to a's: frames/s of a over b's.
    auto spread = [&](const std::vector<double>& as, const std::vector<double>& bs) {
        std::vector<double> ratios;
        for (size_t r = 0; r < as.size(); ++r)
            ratios.push_back(bs[r] / as[r]);
        char text[96];
        snprintf(text, sizeof text, "%.3f (%.3f to %.3f)", median(ratios),
                 *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
        return std::string(text);
    };
    auto ratio = [&](const char* what, const tagVariant& a, const tagVariant& b) {
        printf("%-32s frames/s %s; CPU a frame %s (%+.0f ns)\n", what, spread(a.vWall, b.vWall).c_str(),
               spread(a.vCpu, b.vCpu).c_str(), cpuNs(a) - cpuNs(b));
    };
    printf("ratios: the median of the rounds' (the least to the greatest)\n");
    ratio("velkor, pipe / bare loop:", variants[1], variants[0]);
    ratio("velkor, file / bare loop:", variants[2], variants[0]);
    ratio("traced / untraced, pipe:", variants[3], variants[1]);
    ratio("traced / untraced, file:", variants[4], variants[2]);
    return 0;
}
