/*
 * Turns compared rows into a JSON array of objects whose keys stay in the order they are added.
 * The pairing picks several of the key names and decides whether block_ratios is there at all, so
 * a reader has to look at which keys are present. Optional numbers that are empty become null and
 * keep their key.
 */
#include "report/output/ComparisonJson.h"

#include "report/output/SetText.h"

namespace velkor
{

namespace
{
using json = nlohmann::ordered_json;

json optional(const std::optional<double>& value)
{
    return value ? json(*value) : json(nullptr);
}

const char* verdictWord(EVerdict verdict)
{
    switch (verdict)
    {
    case EVerdict::Same: return "same";
    case EVerdict::Faster: return "faster";
    case EVerdict::Slower: return "slower";
    }
    return "";
}
}

json comparedRowsJson(const std::vector<tagComparedRow>& rows)
{
    json list = json::array();
    for (const tagComparedRow& row : rows)
    {
        // Rows paired by runs get keys such as baseline_mean; the others get baseline_median.
        const bool runs = row.ePairing == EPairing::Runs;
        const char* level = runs ? "mean" : "median";
        // Where no verdict is possible, a p-value or an interval would only mislead.
        const bool decidable = !row.bTooFew;
        json entry = {{"metric", metricKey(row.stMetric)},
                      {"primary", row.bPrimary},
                      {std::string("baseline_") + level, row.fBaseline},
                      {std::string("candidate_") + level, row.fCandidate}};
        if (!runs)
            entry["block_ratios"] = row.vBlockRatios;
        entry["ratio"] = optional(row.fRatio);
        // With too few samples the bounds and p_value are null even if the row holds them; the
        // statistic, the Holm p and the least p are passed on as they are.
        entry["ratio_low"] = optional(decidable ? row.fLow : std::nullopt);
        entry["ratio_high"] = optional(decidable ? row.fHigh : std::nullopt);
        entry[runs ? "mann_whitney_u" : "signed_rank_w_plus"] = row.fStatistic;
        entry["p_value"] = optional(decidable ? std::optional(row.fPValue) : std::nullopt);
        entry["p_value_holm"] = optional(row.fHolmPValue);
        entry["p_value_exact"] = row.bExact;
        entry["least_p_value"] = row.fLeastPValue;
        entry["significant"] = row.bSignificant;
        entry[runs ? "too_few_runs" : "too_few_blocks"] = row.bTooFew;
        entry["verdict"] = verdictWord(row.eVerdict);
        entry["change_percent"] = optional(row.fChangePercent);
        list.push_back(entry);
    }
    return list;
}

} // namespace velkor
