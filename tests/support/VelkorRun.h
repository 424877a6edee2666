#pragma once

#include "ChildProcess.h"
#include "TempDir.h"

#include <array>
#include <string>

// Helpers for tests that run the real velkor binary.

const int kVelkorLineTimeoutMs = 60000;

bool isTimingLine(const std::string& line);
// clr, bind, cpu, render, swap and tot of a timing line.
std::array<unsigned long long, 6> timingValues(const std::string& line);
// Copies the build's texture into `dir`; returns the directory's path.
std::string withTexture(const TempDir& dir);
// Reads (and keeps) lines until `frames` timing lines have come; false when
// the output ended or stalled first.
bool readFrames(ChildProcess& velkor, int frames);
size_t countTimingLines(const std::vector<std::string>& lines);

// Stops a velkor whose display server (`server`, as velkor names it) no
// longer answers: mid-run, once velkor waits on it; at set-up, once velkor
// catches the signal (it will wait). Checks how it ends: the stop's lines,
// status 130, and the trace at `trace` finished with each frame that printed
// its line, or no trace where the run had not started.
void expectEndsWithoutAnswer(ChildProcess& velkor, const std::string& server, const std::string& trace, bool midRun);
