#pragma once

#include "format/SystemBlock.h"
#include "format/Types.h"
#include "report/store/Database.h"

#include <memory>
#include <string>
#include <vector>

// The store's schema, as this velkor-report makes and reads it. A store of
// an older schema is brought up to this one on first use; a newer one is refused.
inline constexpr int kStoreSchemaVersion = 1;

struct tagStoreEntry
{
    std::string strName;
    std::string strValue;
    bool operator<(const tagStoreEntry& other) const
    {
        return strName != other.strName ? strName < other.strName : strValue < other.strValue;
    }
};

struct tagStoreFigure
{
    std::string strName; // the run JSON's path: "average_fps", "phases.tot.p99", ...
    double fValue;
};

// One run as the store keeps it.
struct tagStoreRun
{
    int64_t nId = 0;
    std::string strContentHash; // of the log's and the trace's bytes: the run's identity
    double fStartedAt = 0;      // seconds since 1970, UTC
    std::string strTimeSource;  // g_strTimeFromRunStart or g_strTimeFromFile
    std::string strConfiguration;
    std::string strVelkorHash; // of the executable, when it was named; else empty
    std::string strExperiment, strArm;
    int64_t nBlock = 0; // 0: not in an experiment
    bool bInterrupted = false;
    std::string strSource;
    U64 nFrames = 0; // read, the warm-up's too
    U64 nUnitUs = 1000;
    std::vector<tagSystemValue> vSystem;
    std::vector<tagStoreEntry> vLabels;
    std::vector<tagStoreFigure> vFigures;
    std::vector<std::string> vProblems;
    std::vector<tagStoreFigure> vEnvironment;
    std::string strFrames; // packed (FramePacking); read back by frames()
};

inline constexpr char g_strTimeFromRunStart[] = "run.start";
inline constexpr char g_strTimeFromFile[] = "file";

class CStore
{
public:
    // Opens the store, making it or bringing its schema up to date when
    // writing. Throws CNotAStoreError for a file or database that is not a
    // velkor store or is of a newer schema, CStoreError when it cannot be used.
    CStore(const std::string& location, EAccess access, double waitSeconds);

    // Adds the run in one transaction; false when a run of the same content
    // is stored already.
    bool add(const tagStoreRun& run);
    // Every run, oldest first (then by content: the same order from any
    // store of the same runs), with its labels, system block and the one
    // figure asked for (its vFigures empty when it lacks it); no frames.
    std::vector<tagStoreRun> runs(const std::string& figure);
    // A run's packed frames.
    std::string frames(int64_t id);
    const std::string& location() const { return m_strLocation; }

private:
    void bringUpToDate(bool writes);
    int schemaVersion();
    void insertRows(const std::string& table, const std::vector<std::string>& columns,
                    const std::vector<std::vector<tagSqlValue>>& rows);

    std::string m_strLocation;
    std::unique_ptr<CDatabase> m_pDb;
};

// The configuration key of a system block: what is measured, where, and how,
// without the versions that change along its history.
std::string configurationOf(const std::vector<tagSystemValue>& system);
