// Preloaded into a real velkor process to kill its real X server at a chosen
// step of the window layer's set-up, so that the loss lands exactly there:
// VELKOR_TEST_KILL_X names the step, VELKOR_TEST_X_PID the server.
#include <EGL/egl.h>
#include <X11/Xlib.h>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace
{
template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether the process has ended: gone, or a zombie whose sockets are closed.
bool ended(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string number, name, state;
    return !(stat >> number >> name >> state) || state == "Z";
}

// Kills the server and waits until it has ended.
void killServerAt(const char* step)
{
    const char* wanted = getenv("VELKOR_TEST_KILL_X");
    const char* pid = getenv("VELKOR_TEST_X_PID");
    if (!wanted || !pid || strcmp(wanted, step) != 0)
        return;
    kill(pid_t(atoi(pid)), SIGKILL);
    for (int tries = 0; tries < 500 && !ended(pid); ++tries)
        usleep(10000);
}
}

extern "C" Window XCreateSimpleWindow(Display* x11, Window parent, int x, int y, unsigned int width,
                                      unsigned int height, unsigned int border, unsigned long borderPixel,
                                      unsigned long background)
{
    killServerAt("XCreateSimpleWindow");
    static const auto real = next<decltype(&XCreateSimpleWindow)>("XCreateSimpleWindow");
    return real(x11, parent, x, y, width, height, border, borderPixel, background);
}

extern "C" Bool XSetWMProtocols(Display* x11, Window window, Atom* protocols, int count)
{
    killServerAt("XSetWMProtocols");
    static const auto real = next<decltype(&XSetWMProtocols)>("XSetWMProtocols");
    return real(x11, window, protocols, count);
}

extern "C" EGLBoolean eglQuerySurface(EGLDisplay display, EGLSurface surface, EGLint attribute, EGLint* value)
{
    killServerAt("eglQuerySurface");
    static const auto real = next<decltype(&eglQuerySurface)>("eglQuerySurface");
    return real(display, surface, attribute, value);
}
