#pragma once

#include <cstdint>
#include <string>

class TiXmlDocument;
class TiXmlElement;

// Values of the XML data files (houses, spawns, creature descriptions).
namespace xmlvalues {

// The attribute's text; empty when it is missing.
std::string text(const TiXmlElement& element, const char* name);
// A decimal number: 0 when the attribute is missing or is not a 32-bit integer.
int32_t integer(const TiXmlElement& element, const char* name);
// The same for unsigned 32-bit numbers; a negative text of the same 32-bit
// value (as the files are written) reads back as that value.
uint32_t unsignedInteger(const TiXmlElement& element, const char* name);
// A signed decimal text of the number's 32-bit value.
std::string numberText(int64_t value);

// Parses the text; false with the parser's description in `error`.
bool parse(TiXmlDocument& document, const std::string& text, std::string& error);
// Saves the document to the host file system as "data" + file. Throws
// stdext::exception with `failure` ("%s: %s" of the file and the reason)
// when it cannot be written; a name with a ".." component is refused.
void save(TiXmlDocument& document, const std::string& file, const char* failure);

} // namespace xmlvalues
