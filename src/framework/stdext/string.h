#pragma once

#include "cast.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text helpers. Strings are byte strings; the program's own text is Latin-1.
namespace stdext {

// Removes leading and trailing white space (space, \t, \n, \v, \f, \r).
void trim(std::string& text);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

// Replaces every occurrence left to right, never looking at inserted text; an
// empty search changes nothing.
void replace_all(std::string& text, std::string_view search, std::string_view replacement);

// Pieces between any of the separator bytes; adjacent separators give empty
// pieces and an empty text gives one empty piece.
std::vector<std::string> split(std::string_view text, std::string_view separators);

// split() with each piece converted by safe_cast<T> (which throws on bad text).
template<class T>
std::vector<T> split(std::string_view text, std::string_view separators)
{
    std::vector<T> values;
    for(const std::string& piece : split(text, separators))
        values.push_back(safe_cast<T>(piece));
    return values;
}

// Latin-1 upper case: bytes a-z and 224-255 lose 32.
void toupper(std::string& text);
// The same rule on the first byte and on each byte right after a space.
void ucwords(std::string& text);

// Converters at the edges of the program. The UTF-8/UTF-16 pair reads up to the
// first zero and gives the empty result when the output (with a terminating
// zero) would exceed 65536 units; malformed input becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
// Printable ASCII, tab, line feed and carriage return are copied; any other
// byte b becomes the pair 194 + (b >= 192), 128 + b % 64.
std::string latin1_to_utf8(std::string_view text);
std::u16string latin1_to_utf16(std::string_view text);
// Keeps what Latin-1 can hold of UTF-8 text (see the byte rules in string.cpp).
std::string utf8_to_latin1(std::string_view text);

// Lower-case hexadecimal, at least 8 digits.
std::string dec_to_hex(uint32_t value);
// Leading white space skipped, hexadecimal digits of either case read up to the
// first other byte; 0 when the text does not start with one.
uint64_t hex_to_dec(std::string_view text);

// The path of filePath seen from the file sourcePath: absolute names stay,
// relative ones are put in sourcePath's folder. Throws stdext::exception when
// sourcePath holds no "/".
std::string resolve_path(const std::string& filePath, std::string sourcePath);

} // namespace stdext
