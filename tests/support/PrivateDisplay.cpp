#include "PrivateDisplay.h"
#include "ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

// Servers that start at the same moment can take one display number, and
// the loser ends without naming one: it is tried again.
CPrivateDisplay::CPrivateDisplay()
{
    for (int attempt = 0; attempt < 3 && m_strName.empty(); ++attempt)
        start();
}

void CPrivateDisplay::start()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    m_nPid = forkServer();
    if (m_nPid == 0)
    {
        dup2(ends[1], 3);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "1920x1080x24",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    std::string number;
    char c = 0;
    while (m_nPid > 0 && read(ends[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ends[0]);
    if (!number.empty() && c == '\n')
        m_strName = ":" + number;
    else
        endServer(m_nPid, SIGTERM);
}

CPrivateDisplay::~CPrivateDisplay()
{
    endServer(m_nPid, SIGTERM);
}
