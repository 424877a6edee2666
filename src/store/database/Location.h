#pragma once

#include <string>
#include <vector>

namespace velkor
{

// Where a store is: an SQLite file, or a PostgreSQL server named by a
// postgresql:// (or postgres://) URL, which may carry a password in its user
// part or in a password= parameter, or by a connection string in libpq's
// keyword form ("host=... dbname=... password=..."). Whatever form it takes,
// no message of velkor-store shows any part of that password, and a keyword
// form is never taken for a file's name.

bool isServerLocation(const std::string& location);

// The location for a person: a file's name, or the URL with each password
// written "***".
std::string locationText(const std::string& location);

// Why a store URL cannot be used as written, without showing any of it; empty
// when it can. A password that libpq would split or read past (a raw '@',
// '/' or '?' in it, a '%' that starts no escape) would reach a message as a
// host, a port or a parameter: such a URL is refused before it is used.
std::string urlProblem(const std::string& url);

// A message from the database's library with every password of `url`, as
// written and as decoded, replaced by "***".
std::string withoutPasswords(std::string message, const std::string& url);

} // namespace velkor
