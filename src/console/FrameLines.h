#pragma once

#include "format/Types.h"

#include <cstddef>

namespace velkor
{

// The timing lines on their way to standard output. By default each goes out
// as it is printed. A run loop may hold them instead and write them out
// together, at most kHoldMs apart: at thousands of frames a second, a write
// (and the reader it wakes) per frame would cost more than the GPU's work.
//
// Whatever is held leaves before any other line: velkor's other lines call
// releaseFrameLines() first, and the stop signals' handler writes the held
// lines before its own, so the console keeps the order in which things
// happened. A process killed outright loses at most the last kHoldMs of lines.

// The longest that a line is held, in milliseconds.
inline constexpr U64 kHoldMs = 100;

// Prints one timing line (with its newline) through standard output: at once,
// or into the held lines.
void printFrameLine(const char* line, size_t length);

// From now on lines are held until releaseFrameLines(), or until `nowMs`
// passed to releaseDueFrameLines() is kHoldMs past the last release.
void holdFrameLines();
// Writes the held lines if they are due; false once standard output has
// failed (errno says why).
bool releaseDueFrameLines(U64 nowMs);
// Writes every held line now and goes on holding; false as above.
bool releaseFrameLines();

// For the stop signals' handler only: writes the held lines, and nothing
// else, with async-signal-safe calls.
void releaseFrameLinesFromHandler();

// Writes every byte to standard output, through interrupted and partial
// writes, with async-signal-safe calls alone; false where it cannot.
bool writeStandardOutput(const char* data, size_t length);

} // namespace velkor
