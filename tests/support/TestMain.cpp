// The suite's entry point: each test process that has no display is given
// an X server of its own, so that the tests can run side by side.
#include "PrivateDisplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
class CDisplayEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (getenv("DISPLAY"))
            return;
        m_pDisplay = std::make_unique<CPrivateDisplay>();
        if (m_pDisplay->name().empty())
            fprintf(stderr, "no private X server could be started (Xvfb); the tests that need one will fail\n");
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
    std::unique_ptr<CPrivateDisplay> m_pDisplay;
};
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new CDisplayEnvironment);
    return RUN_ALL_TESTS();
}
