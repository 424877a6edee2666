/*
 * Builds velkor logs from a fixed-seed xorshift generator: each frame steps the state, cuts its
 * phases from different bits and prints their sum as the total, so the phases add up. Both seeds
 * are nonzero, since a zero state would stay zero.
 */
#include "SyntheticLogs.h"

#include <cstdio>

std::string longRunLog(unsigned int frames)
{
    std::string text = "triangles : 500000\nTexture loaded : Color channels = 3, w = 512, h = 512\ndone...\n"
                       "q to exit, any other key exec next frame\n";
    text.reserve(text.size() + size_t(frames) * 60);
    unsigned int state = 2463534242u;
    char line[128];
    for (unsigned int frame = 0; frame < frames; ++frame)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const unsigned int clr = state % 3, cpu = (state >> 3) % 2, swap = 60 + (state >> 5) % 40;
        // The shift by 20 leaves 0 to 4095, where nine values divide by 500: about one frame in
        // 455 gains the 400 ms.
        const unsigned int render = 150 + (state >> 12) % 100 + ((state >> 20) % 500 == 0 ? 400 : 0);
        text.append(line, size_t(snprintf(line, sizeof line,
                                          "Times : clr:%u, bind:0, cpu:%u, render:%u, swap:%u, tot:%u\n", clr, cpu,
                                          render, swap, clr + cpu + render + swap)));
    }
    return text + "Caught signal 2\ncleaning...\ndone...\n";
}

std::string outlierLog()
{
    std::string text = "triangles : 500000\n";
    unsigned int state = 7;
    char line[128];
    for (int frame = 0; frame < 6001; ++frame)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Frame 3000 has 3000 frames on either side and sums to 1 + 2990 + 9 = 3000; the others
        // range from 0 + 6 + 3 to 1 + 9 + 5.
        const unsigned int clr = frame == 3000 ? 1 : state % 2, render = frame == 3000 ? 2990 : 6 + (state >> 3) % 4,
                           swap = frame == 3000 ? 9 : 3 + (state >> 7) % 3;
        text.append(line, size_t(snprintf(line, sizeof line,
                                          "Times : clr:%u, bind:0, cpu:0, render:%u, swap:%u, tot:%u\n", clr, render,
                                          swap, clr + render + swap)));
    }
    return text;
}
