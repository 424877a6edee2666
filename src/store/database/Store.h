#pragma once

#include "format/SystemBlock.h"
#include "format/Types.h"
#include "store/database/Database.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velkor
{

// The store's schema, as this velkor-store makes and reads it. A store of
// an older schema is brought up to this one when written to, and read as it
// is (its tables are the same); a newer one is refused.
inline constexpr int kStoreSchemaVersion = 4;
// The schema from which a series' key leaves out what moves without changing
// the setup (versions within the renderer's name, the memory reported).
inline constexpr int kSeriesKeySchema = 4;

struct tagStoreEntry
{
    std::string strName;
    std::string strValue;
    bool operator<(const tagStoreEntry& other) const
    {
        return strName != other.strName ? strName < other.strName : strValue < other.strValue;
    }
    bool operator==(const tagStoreEntry& other) const
    {
        return strName == other.strName && strValue == other.strValue;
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
    std::string strContentHash; // of the log's and the trace's bytes
    std::string strRunKey;      // of the log's bytes, or the trace's without a log: the run's identity
    std::string strLogAloneHash; // the content hash the log would have had alone, as older stores keep it
    std::string strTraceHash;   // of the trace's bytes; empty without a trace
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
    bool bTraceWithoutFrames = false; // as read: its trace held no frame, its log's are kept (not stored)
};

inline constexpr char g_strTimeFromRunStart[] = "run.start";
inline constexpr char g_strTimeFromFile[] = "file";

// Which runs: those that match every condition given.
struct tagRunSelection
{
    // A label of this name and value, or, for a run without a label of the
    // name, a system entry of this name and value.
    std::vector<tagStoreEntry> vWhere;
    std::optional<double> fStartedBefore; // seconds since 1970, UTC
    bool bInterrupted = true;              // false: complete runs only
};

// Values that many runs share, each kept once; what it hands out stays valid
// while it lives, moved or not.
template <typename T>
class CShared
{
public:
    const T* operator()(T value) { return &*m_stValues.insert(std::move(value)).first; }

private:
    std::set<T> m_stValues;
};

// A run as history reads it: one figure, its labels, and of its system block
// only what changes along one setup's history (its versions).
struct tagRunPoint
{
    int64_t nId = 0;
    double fStartedAt = 0;
    double fValue = 0;
    int64_t nBlock = 0;
    bool bAccepted = false; // its series' level was accepted when it was the newest run
    std::string strSource;
    const std::string* pTimeSource = nullptr;
    const std::string* pConfiguration = nullptr;
    const std::string* pVelkorHash = nullptr; // empty when not known; so the rest
    const std::string* pExperiment = nullptr;
    const std::string* pArm = nullptr;
    const std::string* pOrder = nullptr; // the ordering entry's value; empty without one
    const std::string* pSeriesKey = nullptr; // the values of the entries named to make series; empty without
    const std::vector<tagStoreEntry>* pLabels = nullptr;
    const std::vector<tagStoreEntry>* pVersions = nullptr;
};

// What history asks of the store, and what it is given: the runs with the
// figure, oldest first, and how many were left out and why.
struct tagPointQuery
{
    std::string strFigure;
    tagRunSelection stSelection;
    std::string strOrder; // a label, else system entry, that each run must have; empty: none
    // Runs in the order they were stored, or of the start their own clocks
    // gave them (a board whose clock was reset starts in 2000).
    bool bByStartTime = false;
    // Labels or system entries whose values alone make a run's series, as
    // the user names them; empty: its configuration and set-up labels.
    std::vector<std::string> vSeriesBy;
};

struct tagRunPoints
{
    std::vector<tagRunPoint> vPoints;
    size_t nInterrupted = 0;   // left out
    size_t nUnmatched = 0;     // not matching the selection, or without the ordering entry
    size_t nWithoutFigure = 0; // matching, but without the figure
    size_t nOrphanFigures = 0; // of the figure, kept for runs no longer in the store
    CShared<std::string> stText;
    CShared<std::vector<tagStoreEntry>> stEntries;
};

// What adding a run did.
enum class EStored
{
    Added,
    Completed,      // its log was stored without its trace; the trace completed it
    CompletedByLog, // its trace was stored alone; its log completed it
    Known,          // stored already
};

// What a removal took away.
struct tagRemoved
{
    size_t nRuns = 0;
    size_t nOrphanRows = 0; // rows left behind by runs removed some other way
};

class CStore
{
public:
    // Opens the store, making it or bringing its schema up to date when
    // writing. Throws CNotAStoreError for a file or database that is not a
    // velkor store or is of a newer schema, CStoreError when it cannot be used.
    CStore(const std::string& location, EAccess access, double waitSeconds);

    // Adds the run in one transaction; a run stored by its log alone is
    // completed by its trace (its labels kept).
    EStored add(const tagStoreRun& run);
    // The stored run of these files, when there is one.
    std::optional<int64_t> idOf(const tagStoreRun& identity);
    // Label names that name what is under test (a commit, a driver's
    // version): they vary along a series instead of splitting it.
    std::set<std::string> underTest();
    void addUnderTest(const std::vector<std::string>& names);
    // Records that the level of the series whose newest run this is was
    // accepted; false when it was already.
    bool accept(int64_t id, const std::string& note);
    // Gives the run these labels in one transaction, a label of a name it
    // has taking the new value.
    void label(int64_t id, const std::vector<tagStoreEntry>& labels);
    // Removes the runs selected, every row of theirs with them, in one
    // transaction; and any row of a run that is no longer there.
    tagRemoved remove(const tagRunSelection& selection);
    // The runs selected that have the figure, oldest first (then by
    // content: the same order from any store of the same runs).
    tagRunPoints points(const tagPointQuery& query);
    // Whether any run, stored or gone, has the figure.
    bool hasFigure(const std::string& figure);
    // Whether the store holds no run at all (never added to, or all removed).
    bool empty();
    // The latest start time of the stored runs; none for an empty store.
    std::optional<double> latestStart();
    // The values that runs have for a label, or else a system entry, of
    // this name, sorted; and the names of every label and system entry.
    std::vector<std::string> entryValues(const std::string& name);
    std::vector<std::string> entryNames();
    // The runs selected, oldest first, with their source, unit, frames,
    // configuration, experiment and block only.
    std::vector<tagStoreRun> runs(const tagRunSelection& selection);
    // A run's whole system block, in its order.
    std::vector<tagSystemValue> system(int64_t id);
    // A run's packed frames.
    std::string frames(int64_t id);
    // Those of a run's figures named, as far as it has them.
    std::vector<tagStoreFigure> figures(int64_t id, const std::vector<std::string>& names);
    const std::string& location() const { return m_strLocation; }

private:
    void bringUpToDate(bool writes);
    // Every stored run's configuration key made again by the rule of now.
    void rekeyRuns();
    // The stored run that `identity` is, however each was added: by its log,
    // its log with its trace, or its trace alone.
    struct tagStoredRun
    {
        int64_t nId;
        bool bWithoutTrace; // its log stored alone
        bool bWithoutLog;   // its trace stored alone
    };
    std::optional<tagStoredRun> storedRun(const tagStoreRun& identity);
    void insertRunRows(const tagSqlValue& id, const tagStoreRun& run, bool withOrigin);
    int schemaVersion();
    void insertRows(const std::string& table, const std::vector<std::string>& columns,
                    const std::vector<std::vector<tagSqlValue>>& rows);
    size_t count(const std::string& sql, const std::vector<tagSqlValue>& parameters = {});
    template <typename Work>
    auto inTransaction(bool writes, Work work);

    std::string m_strLocation;
    std::unique_ptr<CDatabase> m_pDb;
    int m_nSchemaVersion = 0; // as read; an older store read as it is lacks the newer tables
    // When this store was opened: every run one command adds is stored at that
    // time, so that its runs keep their own order among themselves.
    double m_fOpenedAt = 0;
};

// The configuration key of a system block: what is measured, where, and how,
// without the versions that change along its history.
std::string configurationOf(const std::vector<tagSystemValue>& system);

} // namespace velkor
