/*
 * Reads attribute values from TinyXML elements and wraps the parsing and saving of whole
 * documents. The readers answer an empty text or 0 where there is no usable value, parse reports
 * failure by its result, and save by throwing.
 */
#include "xmlvalues.h"

#include <framework/core/xmltext.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <tinyxml.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace xmlvalues {

namespace {

// ".." as a component climbs out of the data folder.
bool climbsOut(const std::string& path)
{
    // Splits at both kinds of slash and compares whole components: "/a/../b" is caught at its
    // third component, while "/a..b" passes.
    size_t start = 0;
    while(start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if(end == std::string::npos)
            end = path.size();
        if(path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::string text(const TiXmlElement& element, const char* name)
{
    const char* value = element.Attribute(name);
    return value ? value : "";
}

int32_t integer(const TiXmlElement& element, const char* name)
{
    int32_t value = 0;
    const char* attribute = element.Attribute(name);
    if(!attribute || !stdext::cast(attribute, value))
        return 0;
    return value;
}

uint32_t unsignedInteger(const TiXmlElement& element, const char* name)
{
    // Read in 64 bits so that both spellings of a value fit: "-1" and "4294967295" give the same
    // result.
    int64_t value = 0;
    const char* attribute = element.Attribute(name);
    if(!attribute || !stdext::cast(attribute, value))
        return 0;
    if(value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max())
        return 0;
    return static_cast<uint32_t>(value);
}

// 4294967295 is written as "-1", which unsignedInteger turns back into 4294967295.
std::string numberText(int64_t value) { return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(value))); }

bool parse(TiXmlDocument& document, const std::string& text, std::string& error)
{
    parseXmlText(document, text);
    if(!document.Error())
        return true;
    error = document.ErrorDesc();
    return false;
}

void save(TiXmlDocument& document, const std::string& file, const char* failure)
{
    if(climbsOut(file))
        stdext::throw_exception(stdext::format(failure, file, "a path with a '..' component is refused"));
    // Cleared so that a failure that sets no errno is not explained by an older error.
    errno = 0;
    // No separator is added, so the name has to begin with its own slash.
    if(!document.SaveFile("data" + file)) {
        const std::string reason = errno != 0 ? std::strerror(errno) : "write failed";
        stdext::throw_exception(stdext::format(failure, file, reason));
    }
}

} // namespace xmlvalues
