/*
 * Tells server locations from file names, and makes text of a location or a database message with
 * the password hidden. isServerLocation decides first; urlProblem then refuses URLs whose parts
 * cannot be told apart, and partsOf works on URLs that passed it. libpq is used just to parse
 * here, nothing connects.
 */
#include "store/database/Location.h"

#include "report/reading/DisplayText.h"

#include <libpq-fe.h>

#include <cctype>
#include <memory>

namespace velkor
{

namespace
{
const char* const kSchemes[] = {"postgresql://", "postgres://"};
const char kHidden[] = "***";

// The parts of a URL that passes urlProblem: scheme, user part (up to its
// '@', empty without one), the rest of the host part, the path, the query.
struct tagUrlParts
{
    std::string strScheme, strUserPart, strHost, strPath, strQuery;
};

tagUrlParts partsOf(const std::string& url)
{
    tagUrlParts parts;
    const size_t start = url.find("://") + 3;
    parts.strScheme = url.substr(0, start);
    const size_t query = url.find('?', start);
    const std::string before = url.substr(start, query == std::string::npos ? std::string::npos : query - start);
    parts.strQuery = query == std::string::npos ? "" : url.substr(query);
    const size_t slash = before.find('/');
    std::string authority = before.substr(0, slash);
    parts.strPath = slash == std::string::npos ? "" : before.substr(slash);
    const size_t at = authority.find('@');
    if (at != std::string::npos)
    {
        parts.strUserPart = authority.substr(0, at + 1);
        authority.erase(0, at + 1);
    }
    parts.strHost = authority;
    return parts;
}

// The query's parameters with each password= value as `hidden` makes it.
template <typename Hide>
std::string queryWith(const std::string& query, Hide hide)
{
    std::string shown;
    size_t start = 1;
    // Starts past the '?'. An empty parameter is kept, so "?a=1&" comes back unchanged, and an
    // empty query stays empty.
    while (start <= query.size() && !query.empty())
    {
        const size_t end = std::min(query.find('&', start), query.size());
        const std::string parameter = query.substr(start, end - start);
        const size_t equals = parameter.find('=');
        std::string kept = parameter;
        if (equals != std::string::npos && parameter.compare(0, equals, "password") == 0)
            kept = parameter.substr(0, equals + 1) + hide(parameter.substr(equals + 1));
        shown += (shown.empty() ? "?" : "&") + kept;
        start = end + 1;
    }
    return shown;
}

// Gives -1 for a character that is no hex digit, which the callers test for. The casts matter: a
// negative char is outside what the ctype functions take.
int hexValue(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
           : std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                                          : -1;
}

// A malformed escape stays as it is: "a%40b" gives "a@b", "a%4" is unchanged.
std::string decoded(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0)
        {
            plain += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        }
        else
            plain += text[i];
    return plain;
}

// The passwords the URL holds, as written.
std::vector<std::string> writtenPasswords(const std::string& url)
{
    std::vector<std::string> passwords;
    const tagUrlParts parts = partsOf(url);
    // In "u:pw@" the colon is at 1 and the length is 5, so 2 characters from index 2 are taken,
    // without the '@'. A second ':' belongs to the password.
    const size_t colon = parts.strUserPart.find(':');
    if (colon != std::string::npos)
        passwords.push_back(parts.strUserPart.substr(colon + 1, parts.strUserPart.size() - colon - 2));
    // Called for its visits alone; the rebuilt query is dropped.
    queryWith(parts.strQuery, [&](const std::string& value) {
        passwords.push_back(value);
        return value;
    });
    return passwords;
}

// A connection string in libpq's keyword form, "host=/run/pg dbname=runs
// password=...": a name and '=' first.
bool isKeywordForm(const std::string& location)
{
    // Blanks may stand before the name and before the '=', so "host = h" counts. A URL fails at
    // its ':', a path such as "./a=b" at its first character.
    size_t at = location.find_first_not_of(" \t\n");
    const size_t name = at;
    while (at < location.size() && (std::isalnum(static_cast<unsigned char>(location[at])) || location[at] == '_'))
        ++at;
    if (at == name || name == std::string::npos)
        return false;
    at = location.find_first_not_of(" \t\n", at);
    return at != std::string::npos && location[at] == '=';
}

// The keyword form's settings as libpq reads them (only those given), in
// libpq's order; empty when it cannot read them.
std::vector<std::pair<std::string, std::string>> keywordSettings(const std::string& location)
{
    std::vector<std::pair<std::string, std::string>> settings;
    char* error = nullptr;
    // libpq returns an array ended by a null keyword, or null and an error text. Both go back
    // through libpq's own functions, which accept null, and the values are copied out before the
    // array is freed.
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
    PQfreemem(error);
    for (PQconninfoOption* option = options; option && option->keyword; ++option)
        if (option->val)
            settings.emplace_back(option->keyword, option->val);
    PQconninfoFree(options);
    return settings;
}

// libpq's reason for a URL it cannot read, without the parts it quotes.
std::string parseFailure(const std::string& url)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    PQconninfoFree(options);
    if (options)
        return "";
    std::string reason = error ? error : "libpq cannot read it";
    PQfreemem(error);
    // libpq puts pieces of the string between double quotes, and a piece may be part of a
    // password, so quoted text is dropped, then the blanks and colons left at the end: 'bad part:
    // "abc"' becomes 'bad part'.
    std::string kept;
    bool quoted = false;
    for (const char c : reason.substr(0, reason.find('\n')))
    {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted)
            kept += c;
    }
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == ':'))
        kept.pop_back();
    return kept;
}
}

bool isServerLocation(const std::string& location)
{
    for (const char* scheme : kSchemes)
        if (location.rfind(scheme, 0) == 0)
            return true;
    return isKeywordForm(location);
}

// Takes a location that isServerLocation accepts, as "://" is searched for without a test. The
// rules on '%' and '@' are for URLs alone, so the keyword form goes straight to libpq. For a URL
// they come before libpq's parse, which may accept a password split in the wrong place.
std::string urlProblem(const std::string& url)
{
    if (isKeywordForm(url))
    {
        const std::string reason = parseFailure(url);
        return reason.empty() ? "" : "libpq cannot read it: " + reason;
    }
    // %00 is refused as well, since a zero byte would end a C string early.
    for (size_t i = url.find('%'); i != std::string::npos; i = url.find('%', i + 1))
        if (i + 2 >= url.size() || hexValue(url[i + 1]) < 0 || hexValue(url[i + 2]) < 0 ||
            (url[i + 1] == '0' && url[i + 2] == '0'))
            return "a '%' in it starts no %XX escape; write a '%' in a password as %25";
    const size_t start = url.find("://") + 3;
    const size_t at = url.find('@', start);
    if (at != std::string::npos && url.find('@', at + 1) != std::string::npos)
        return "it holds more than one '@'; write an '@' in a user, a password or a value as %40";
    if (at != std::string::npos && url.find_first_of("/?", start) < at)
        return "its '@' comes after the host part; write a '/' or '?' in a user or password as %2F or %3F, and an "
               "'@' in a value as %40";
    const std::string reason = parseFailure(url);
    return reason.empty() ? "" : "libpq cannot read it: " + reason;
}

std::string locationText(const std::string& location)
{
    if (!isServerLocation(location))
        return displayText(location);
    if (isKeywordForm(location))
    {
        std::string text;
        for (const auto& [name, value] : keywordSettings(location))
            text += (text.empty() ? "" : " ") + name + "=" + (name == "password" ? std::string(kHidden) : value);
        return text.empty() ? "(a connection string libpq cannot read)" : displayText(text);
    }
    const size_t start = location.find("://") + 3;
    // Where the URL has a problem, the bounds of the password are unknown, so nothing past the
    // scheme is shown.
    if (!urlProblem(location).empty())
        return location.substr(0, start) + "...";
    tagUrlParts parts = partsOf(location);
    const size_t colon = parts.strUserPart.find(':');
    if (colon != std::string::npos)
        parts.strUserPart = parts.strUserPart.substr(0, colon + 1) + kHidden + "@";
    const std::string query = queryWith(parts.strQuery, [](const std::string&) { return std::string(kHidden); });
    return displayText(parts.strScheme + parts.strUserPart + parts.strHost + parts.strPath + query);
}

std::string withoutPasswords(std::string message, const std::string& url)
{
    if (!isServerLocation(url) || !urlProblem(url).empty())
        return message;
    // The written forms come from the URL's text; libpq's reading adds the password as it decodes
    // it, and is the one source for the keyword form.
    std::vector<std::string> passwords = isKeywordForm(url) ? std::vector<std::string>() : writtenPasswords(url);
    for (const auto& [name, value] : keywordSettings(url))
        if (name == "password")
            passwords.push_back(value);
    // The search goes on 3 characters later, behind the "***" just put in, so a password of "*"
    // does not match it again and loop for ever. An empty password is skipped, since it would be
    // found at every position.
    for (const std::string& written : passwords)
        for (const std::string& password : {written, decoded(written)})
            for (size_t at = password.empty() ? std::string::npos : message.find(password); at != std::string::npos;
                 at = message.find(password, at + sizeof kHidden - 1))
                message.replace(at, password.size(), kHidden);
    return message;
}

} // namespace velkor
