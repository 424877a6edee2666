// The servers that tests and runs start for themselves: the rule for which
// a platform needs, and that each ends with whoever started it.
#include "ChildProcess.h"
#include "TempDir.h"

#include "process/Servers.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace velkor;

TEST(Servers, WhichServerAPlatformNeeds)
{
    const std::pair<const char*, EServer> cases[] = {
        {nullptr, EServer::XServer},        {"", EServer::XServer},       {"x11", EServer::XServer},
        {"wayland", EServer::Compositor},   {"device", EServer::None},    {"surfaceless", EServer::None},
        {"X11", EServer::None},             {"made-up", EServer::None},
    };
    for (const auto& [platform, server] : cases)
        EXPECT_EQ(serverOfPlatform(platform), server) << (platform ? platform : "(none)");
}

// However a test process ends, even by SIGKILL, which it cannot answer, the
// servers it started end with it: nothing with its mark is left.
TEST(Servers, EndWithTheProcessThatStartedThem)
{
    const TempDir dir;
    const std::string mark = "VELKOR_TEST_SERVERS=" + std::to_string(getpid());
    ChildProcess starter({std::filesystem::read_symlink("/proc/self/exe").string(),
                          "--start-servers"},
                         dir.path(), {mark});
    ASSERT_TRUE(starter.readUntil("servers started", 120000)) << starter.standardError();
    const std::vector<std::string> started = processesWith(mark);
    for (const char* server : {"(Xvfb)", "(weston)", "(postgres)"})
        EXPECT_TRUE(std::any_of(started.begin(), started.end(),
                                [&](const std::string& process) { return process.find(server) != std::string::npos; }))
            << server << " carries the mark";
    starter.signal(SIGKILL);
    starter.wait();
    std::vector<std::string> left = processesWith(mark);
    for (int step = 0; step < 6000 && !left.empty(); ++step)
    {
        poll(nullptr, 0, 10);
        left = processesWith(mark);
    }
    EXPECT_TRUE(left.empty()) << left.front();
}

// A guarded program ended by its starter (a private server at the end of its
// run) is reaped by its guard before the starter goes on: no zombie is left
// for whoever would adopt it, however soon after its start it is ended.
TEST(Servers, AServerEndedLeavesNoZombie)
{
    for (int round = 0; round < 20; ++round)
    {
        tagSpawnOptions options;
        options.vArgv = {"/bin/sleep", "1000"};
        options.strLauncher = serversEndWithTheTest().strLauncher;
        auto guarded = std::make_unique<CChildProcess>(options);
        // The program is the guard's child, once the guard has started it.
        const std::string children = "/proc/" + std::to_string(guarded->pid()) + "/task/" +
                                     std::to_string(guarded->pid()) + "/children";
        pid_t program = 0;
        for (int step = 0; step < 60000 && !program; ++step)
            std::ifstream(children) >> program;
        ASSERT_GT(program, 0);
        guarded.reset();
        EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(program)))
            << "round " << round << ": the program's pid is still taken";
    }
}
