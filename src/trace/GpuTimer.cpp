/*
 * Measures GPU time with elapsed-time queries whose names are pooled: begin reuses a free name or
 * makes one, and take or discard puts it back for a later span. The entry point that create looks
 * up doubles as the on switch, so begin and end do nothing while it is null. The GL calls act on
 * the current context, which has to be the same one from create to destroy.
 */
#include "trace/GpuTimer.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include <cstring>

namespace velkor
{

namespace
{
bool offered(const char* name)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        const GLubyte* extension = glGetStringi(GL_EXTENSIONS, GLuint(i));
        if (extension && strcmp(reinterpret_cast<const char*>(extension), name) == 0)
            return true;
    }
    return false;
}
}

bool CGpuTimer::create()
{
    if (!offered("GL_EXT_disjoint_timer_query"))
        return false;
    // Looked up only after the extension test, because eglGetProcAddress may return a non-null
    // pointer for a function that the context does not support.
    m_pGetResult = reinterpret_cast<GetResult>(eglGetProcAddress("glGetQueryObjectui64vEXT"));
    // Clears a disjoint event from before the first span.
    disjointSinceLastAsked();
    return available();
}

unsigned int CGpuTimer::begin()
{
    if (!available())
        return 0;
    GLuint query = 0;
    if (m_vFree.empty())
    {
        glGenQueries(1, &query);
        m_vMade.push_back(query);
    }
    else
    {
        query = m_vFree.back();
        m_vFree.pop_back();
    }
    glBeginQuery(GL_TIME_ELAPSED_EXT, query);
    return query;
}

void CGpuTimer::end()
{
    if (available())
        glEndQuery(GL_TIME_ELAPSED_EXT);
}

bool CGpuTimer::ready(unsigned int query)
{
    GLuint available = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
    return available != 0;
}

std::optional<U64> CGpuTimer::take(unsigned int query, U64 wallNanoseconds)
{
    uint64_t nanoseconds = 0;
    m_pGetResult(query, GL_QUERY_RESULT, &nanoseconds);
    // Released before the figure is judged, so a rejected query returns to the pool too. With
    // 16000000 ns of wall time, a reading of 16000001 is dropped and 16000000 is kept.
    discard(query);
    if (nanoseconds > wallNanoseconds)
        return std::nullopt;
    return U64(nanoseconds);
}

void CGpuTimer::discard(unsigned int query)
{
    m_vFree.push_back(query);
}

void CGpuTimer::destroy()
{
    if (!m_vMade.empty())
        glDeleteQueries(GLsizei(m_vMade.size()), m_vMade.data());
    // m_vMade also holds the names still in flight, so a name handed out by begin is void from
    // here on.
    m_vMade.clear();
    m_vFree.clear();
    m_pGetResult = nullptr;
}

bool CGpuTimer::disjointSinceLastAsked()
{
    GLint disjoint = 0;
    glGetIntegerv(GL_GPU_DISJOINT_EXT, &disjoint);
    return disjoint != 0;
}

} // namespace velkor
