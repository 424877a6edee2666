#pragma once

#include "store/statistics/GateSimulation.h"

#include <ostream>

namespace velkor
{

// The gate's simulated figures as docs/store.md shows them: three tables.
void writeGateFigures(std::ostream& out, const tagGateTables& tables);

} // namespace velkor
