// velkor-store remove: runs out of the store, every row of theirs with them.
#include "store/command/StoreCommand.h"

#include "command/UsageError.h"
#include "report/output/Text.h"
#include "store/database/Location.h"

#include <iostream>

namespace velkor
{

int runRemove(const tagRemoveLine& line)
{
    const std::string location = storeLocation(line.stStore);
    tagRunSelection selection;
    selection.vWhere = entriesOf("--where", line.vWhere);
    if (!line.strBefore.empty())
        selection.fStartedBefore = momentOf("--before", line.strBefore);
    // Removing every run takes deleting the store, not a forgotten option.
    if (selection.vWhere.empty() && !selection.fStartedBefore)
        throw CUsageError("remove: choose the runs with --before DATE, --where NAME=VALUE or both");
    CStore store(location, EAccess::Write, waitSeconds(line.stStore));
    const tagRemoved removed = store.remove(selection);
    std::cout << "store " << locationText(location) << ": " << plural(removed.nRuns, "run") << " removed";
    if (removed.nOrphanRows)
        std::cout << ", and " << plural(removed.nOrphanRows, "row") << " of runs removed before by other means";
    std::cout << "\n";
    return 0;
}

} // namespace velkor
