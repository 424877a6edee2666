#pragma once

#include "experiment/ArmRunner.h"
#include "process/ChildProcess.h"
#include "process/Servers.h"

#include <memory>
#include <string>

namespace velkor
{

// Runs each arm as a process of its own, in a process group of its own, with
// the machine sampled once a second beside it: SIGINT to the group when its
// time is up (or the user stops the experiment), SIGKILL to the whole group
// when it has not ended a grace period later. Every process it starts (the
// arms, the private X server) ends with the runner, however the runner ends.
class CProcessArmRunner : public IArmRunner
{
public:
    // `launcher`: the program that makes a process die with its parent
    // (velkor-experiment itself).
    explicit CProcessArmRunner(std::string launcher) : m_strLauncher(std::move(launcher)) {}

    bool start(bool needsDisplay) override;
    tagArmOutcome run(const tagArmRequest& request, const tagRunLimits& limits, double experimentStart) override;

private:
    std::string m_strLauncher;
    std::unique_ptr<CPrivateXServer> m_pDisplay; // where there was no display
};

} // namespace velkor
