#pragma once

#include "FrameReport.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

// The version of velkor-report and of the JSON it writes.
extern const char* const g_strToolVersion;
extern const int g_nSchemaVersion;

// The summary that a person reads.
void writeSummary(std::ostream& out, const CFrameReport& report, const std::string& source);
// The same figures for scripts; figures that need more frames are null.
nlohmann::ordered_json summaryJson(const CFrameReport& report, const std::string& source);
// Frame time over the run with the phases stacked, and the frame-time
// distribution, as one SVG image.
void writeSvg(std::ostream& out, const CFrameReport& report, const std::string& source);

// The system block in three lines for a person; empty without a block.
std::vector<std::string> systemLines(const std::vector<tagSystemEntry>& system);
// Numbers with a fixed count of decimals.
std::string fixed(double value, int decimals);
// `text` padded on the left to `width` columns, for the tables.
std::string rightAligned(const std::string& text, int width);
// A JSON text whatever bytes `value` holds.
std::string dumpJson(const nlohmann::ordered_json& value, int indent);
