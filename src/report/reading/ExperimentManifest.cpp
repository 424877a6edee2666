/*
 * Reads an experiment's JSON manifest from its folder into plain structures. readManifest checks
 * the schema version before the other fields, then fills in the arms, one run per entry through
 * runOf, and what the preflight found. Required keys are read with at(), which throws when they
 * are missing; optional ones go through value() or the helpers here. One catch turns a JSON
 * exception into `error` and an empty result, so a half-filled manifest never reaches the caller.
 */
#include "report/reading/ExperimentManifest.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace velkor
{

namespace
{
std::optional<double> optionalNumber(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    // A missing key, null or another type all mean "not measured", which stays distinct from a
    // measured 0.
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

// An object the manifest may leave out or write as null (an experiment
// started by a search has no preflight of its own): empty then.
nlohmann::json objectOf(const nlohmann::json& object, const char* key)
{
    // Anything but an object, an array included, becomes an empty object, because value() throws
    // when called on other types.
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? *found : nlohmann::json::object();
}

std::string inFolder(const std::string& folder, const nlohmann::json& name)
{
    // The type is tested first, as get<std::string>() throws on null. An empty result means the
    // run has no such file.
    return name.is_string() && !name.get<std::string>().empty() ? folder + "/" + name.get<std::string>() : "";
}

tagManifestRun runOf(const std::string& folder, const nlohmann::json& entry)
{
    using namespace manifest;
    tagManifestRun run;
    // A missing block, arm or log throws, and readManifest then rejects the whole manifest.
    run.nBlock = entry.at(kBlock).get<unsigned>();
    // Any name other than the candidate's counts as the baseline.
    run.eArm = entry.at(kArm).get<std::string>() == g_strArmNames[kArmCandidate] ? kArmCandidate : kArmBaseline;
    run.strLog = inFolder(folder, entry.at(kLog));
    // The null default makes a missing key and a null value alike for inFolder.
    run.strTrace = inFolder(folder, entry.value(kTrace, nlohmann::json()));
    run.strSamples = inFolder(folder, entry.value(kSamples, nlohmann::json()));
    // value() falls back only when the key is missing; a null or a wrong type in these four fields
    // throws.
    run.fMonotonicStart = entry.value(kMonotonicStart, 0.0);
    run.nExitStatus = entry.value(kExitStatus, 0);
    run.bInterrupted = entry.value(kInterrupted, false);
    run.bFailed = entry.value(kFailed, false);
    const nlohmann::json summary = objectOf(entry, kEnvironmentSummary);
    run.fOtherCpuMean = optionalNumber(summary, kOtherCpuMean);
    run.fOtherCpuBusyShare = optionalNumber(summary, kOtherCpuBusyShare);
    run.fStealMax = optionalNumber(summary, kStealMax);
    run.fFrequencyDrop = optionalNumber(summary, kFrequencyDrop);
    run.fTemperatureRise = optionalNumber(summary, kTemperatureRise);
    return run;
}
}

tagRunFiles runFilesOf(const tagManifestRun& run)
{
    // "exp/block-01-baseline.log" gives the name "block-01-baseline".
    return {std::filesystem::path(run.strLog).stem().string(), run.strLog, run.strTrace};
}

bool isExperimentFolder(const std::string& folder)
{
    // With an error code, a folder that is missing or cannot be read gives false instead of an
    // exception.
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(folder) / g_strManifestFile, error);
}

std::optional<tagExperimentManifest> readManifest(const std::string& folder, std::string& error)
{
    using namespace manifest;
    const std::string path = folder + "/" + g_strManifestFile;
    std::ifstream file(path);
    try
    {
        // A file that could not be opened reads as empty input, which parse() rejects, so it ends
        // in the catch below.
        const nlohmann::json json = nlohmann::json::parse(file);
        const int version = json.at(kSchemaVersion).get<int>();
        if (version > g_nManifestVersion)
        {
            error = path + " is of schema " + std::to_string(version) + ", newer than this velkor-report reads (up to " +
                    std::to_string(g_nManifestVersion) + ")";
            return std::nullopt;
        }
        tagExperimentManifest manifest;
        manifest.strFolder = folder;
        // The default's type is also the type value() returns, so a plain 0 would read the seed as
        // an int.
        manifest.nSeed = json.value(kSeed, 0ull);
        manifest.nBlocksPlanned = json.value(kBlocksPlanned, 0u);
        // Left empty without the key, so that a recorded 0 can be told from no record.
        if (json.contains(kWarmUpFrames))
            manifest.nWarmUpFrames = json.at(kWarmUpFrames).get<unsigned long long>();
        for (int arm = 0; arm < kArmCount; ++arm)
        {
            // Both arms must be listed, but either may lack its command or program, which then
            // stays empty.
            manifest.strCommands[arm] = json.at(kArms).at(g_strArmNames[arm]).value(kCommand, "");
            manifest.strPrograms[arm] = json.at(kArms).at(g_strArmNames[arm]).value(kProgram, "");
        }
        for (const nlohmann::json& entry : json.at(kRuns))
            manifest.vRuns.push_back(runOf(folder, entry));
        if (json.contains(kEnd) && json.at(kEnd).is_string())
            manifest.strEnd = json.at(kEnd).get<std::string>();
        const nlohmann::json preflight = objectOf(json, kPreflight);
        const nlohmann::json environment = objectOf(preflight, kEnvironment);
        // items() refers to the object it walks, so `environment` must be a named variable that
        // outlives the loop. Strings are taken bare because dump() would quote them: "1" and 2
        // become "A=1" and "B=2".
        for (const auto& [name, value] : environment.items())
            manifest.vEnvironment.push_back(name + "=" + (value.is_string() ? value.get<std::string>() : value.dump()));
        for (const nlohmann::json& warning : preflight.value(kWarnings, nlohmann::json::array()))
            if (warning.is_string())
                manifest.vPreflightWarnings.push_back(warning.get<std::string>());
        return manifest;
    }
    catch (const nlohmann::json::exception& failure)
    {
        error = path + " is not an experiment's manifest: " + failure.what();
        return std::nullopt;
    }
}

} // namespace velkor
