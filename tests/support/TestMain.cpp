// The suite's entry point: each test process that has no display is given
// an X server of its own, so that the tests can run side by side. The same
// program is the guard of the servers the tests start (--launch), and starts
// one of each for a test that kills it (--start-servers).
#include "ChildProcess.h"

#include "process/Servers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace
{
class CDisplayEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (getenv("DISPLAY"))
            return;
        m_pDisplay = std::make_unique<velkor::CPrivateXServer>(serversEndWithTheTest());
        if (m_pDisplay->name().empty())
            fprintf(stderr, "no private X server could be started (%s); the tests that need one will fail\n",
                    m_pDisplay->failure().c_str());
        else
            setenv("DISPLAY", m_pDisplay->name().c_str(), 1);
    }

    void TearDown() override
    {
        if (!m_pDisplay)
            return;
        unsetenv("DISPLAY");
        m_pDisplay.reset();
    }

private:
    std::unique_ptr<velkor::CPrivateXServer> m_pDisplay;
};

// An X server, a compositor and a PostgreSQL server, then a line that says
// so; then it waits to be killed.
int startServers()
{
    const velkor::CPrivateXServer x(serversEndWithTheTest());
    const velkor::CPrivateCompositor compositor(serversEndWithTheTest());
    const velkor::CPostgresServer postgres(serversEndWithTheTest());
    if (x.name().empty() || !compositor.ready() || !postgres.failure().empty())
    {
        fprintf(stderr, "servers not started: %s | %s | %s\n", x.failure().c_str(), compositor.log().c_str(),
                postgres.failure().c_str());
        return 1;
    }
    printf("servers started\n");
    fflush(stdout);
    for (;;)
        pause();
}
}

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--launch") == 0)
        return velkor::guardDyingWithParent(argc, argv);
    if (argc > 1 && strcmp(argv[1], "--start-servers") == 0)
        return startServers();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new CDisplayEnvironment);
    return RUN_ALL_TESTS();
}
