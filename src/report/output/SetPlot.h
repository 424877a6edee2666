#pragma once

#include "report/results/ComparisonResult.h"
#include "report/results/SetResult.h"

#include <ostream>
#include <string>
#include <vector>

namespace velkor
{

// Each run's frame-time distribution (an ECDF): of one set, each run in its
// own colour with its own legend entry; of two, coloured by set, each set's
// legend headed by its role ("baseline") where `roles` names one. Needs the
// runs' distributions kept.
void writeDistributionsSvg(std::ostream& out, const std::vector<const tagSetResult*>& sets, const std::string& title,
                           const std::vector<const char*>& roles = {});
// Two sets' distributions under the comparison's verdict on its primary
// figure, as velkor-report and velkor-store compare them.
void writeComparisonSvg(std::ostream& out, const tagComparisonResult& comparison);

} // namespace velkor
