/*
 * Turns getrusage's high-water mark, which Linux reports in kilobytes, into megabytes.
 */
#include "PeakMemory.h"

#include <sys/resource.h>

double peakResidentMegabytes()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}
