#pragma once

#include <stdexcept>

namespace velkor
{

// A command line that cannot be carried out as given: exit status 2.
class CUsageError : public std::runtime_error
{
    using std::runtime_error::runtime_error;
};

} // namespace velkor
