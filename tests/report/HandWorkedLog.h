#pragma once

// A short velkor log whose figures are worked out by hand: three frames
// (totals 10, 20 and 30 ms) among four other lines, then a line whose phases
// do not add up (line 7) and a malformed one (line 8).
inline const char* const g_strHandWorkedLog = "triangles : 500000\n"
                                              "done...\n"
                                              "Times : clr:1, bind:0, cpu:0, render:5, swap:4, tot:10\n"
                                              "Times : clr:0, bind:0, cpu:1, render:10, swap:9, tot:20\n"
                                              "Caught signal 2\n"
                                              "Times : clr:2, bind:0, cpu:0, render:20, swap:8, tot:30\n"
                                              "Times : clr:1, bind:0, cpu:0, render:5, swap:4, tot:11\n"
                                              "Times : clr:1, bind:0\n"
                                              "cleaning...\n";
