#pragma once

#include "ReportRun.h"

#include <string>

// A log of `frames` frames of `totalMs` each, from `host`, started at `start` (run.start).
std::string hostLog(int frames, unsigned totalMs, const std::string& host, const std::string& start);
// run.start of the `i`th run of a day: one a minute from 08:00 on 2026-12-01.
std::string minute(int i);
bool hasLine(const ReportResult& result, const std::string& line);
// The first value of the first row of `sql` in an SQLite file, or "error".
std::string sqliteValue(const std::string& path, const std::string& sql);
