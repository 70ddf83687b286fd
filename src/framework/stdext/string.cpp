/*
 * Edits, splits and converts byte strings. The in-place helpers treat a byte as one Latin-1
 * character and do not consult a locale. The UTF-8/UTF-16 pair works one code point at a time: the
 * decode helpers advance a position taken by reference, and the callers loop until it reaches the
 * end of the text. The Latin-1 converters apply byte rules of their own instead of those helpers.
 * Hexadecimal conversion and path resolution complete the set.
 */
#include "string.h"

#include "format.h"

#include <algorithm>

namespace stdext {

namespace {

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The parameter must be unsigned: in a signed char the bytes from 224 up are negative and would
// fail the second test.
unsigned char upper_latin1(unsigned char c)
{
    return ((c >= 'a' && c <= 'z') || c >= 224) ? static_cast<unsigned char>(c - 32) : c;
}

// The limit includes the terminating zero, so at most 65535 units of text get through.
constexpr size_t maxConvertedUnits = 65536;
constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes one UTF-8 sequence at text[pos], advancing pos; ill-formed input
// gives U+FFFD for each maximal invalid prefix.
char32_t decode_utf8(std::string_view text, size_t& pos)
{
    unsigned char lead = text[pos++];
    if(lead < 0x80)
        return lead;
    int length;
    char32_t cp;
    // These bounds hold for the first continuation byte only. Narrowing them after E0, ED, F0 and
    // F4 rejects overlong forms, surrogates and values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could start only overlong forms, so they fall through to the last branch together
    // with stray continuation bytes.
    if(lead >= 0xC2 && lead <= 0xDF) {
        length = 1;
        cp = lead & 0x1F;
    } else if(lead >= 0xE0 && lead <= 0xEF) {
        length = 2;
        cp = lead & 0x0F;
        if(lead == 0xE0)
            low = 0xA0;
        else if(lead == 0xED)
            high = 0x9F;
    } else if(lead >= 0xF0 && lead <= 0xF4) {
        length = 3;
        cp = lead & 0x07;
        if(lead == 0xF0)
            low = 0x90;
        else if(lead == 0xF4)
            high = 0x8F;
    } else
        return replacementCharacter;
    for(int i = 0; i < length; ++i) {
        if(pos >= text.size())
            return replacementCharacter;
        unsigned char c = text[pos];
        // The offending byte is not consumed, so the next call decodes it as a lead: E2 82 41
        // gives U+FFFD and then "A".
        if(c < low || c > high)
            return replacementCharacter;
        low = 0x80;
        high = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
        ++pos;
    }
    return cp;
}

size_t utf8_length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Writes without a bounds check and returns the end of what it wrote. The caller must provide
// utf8_length(cp) bytes, so the limits in the two functions have to stay equal.
char* write_utf8(char* out, char32_t cp)
{
    if(cp < 0x80)
        *out++ = static_cast<char>(cp);
    else if(cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if(cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The code point of the UTF-16 unit(s) at text[i], advancing i past a pair;
// a lone surrogate gives U+FFFD.
char32_t decode_utf16(std::u16string_view text, size_t& i)
{
    char32_t cp = text[i++];
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. When no low surrogate follows, the
    // next unit is left unread and gets decoded by itself.
    if(cp >= 0xD800 && cp <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
        return 0x10000 + ((cp - 0xD800) << 10) + (text[i++] - 0xDC00);
    if(cp >= 0xD800 && cp <= 0xDFFF)
        return replacementCharacter;
    return cp;
}

bool latin1_kept(unsigned char c) { return (c >= 32 && c <= 127) || c == '\t' || c == '\n' || c == '\r'; }

template<class Char>
std::basic_string_view<Char> up_to_zero(std::basic_string_view<Char> text)
{
    size_t zero = text.find(Char(0));
    return zero == std::basic_string_view<Char>::npos ? text : text.substr(0, zero);
}

} // namespace

void trim(std::string& text)
{
    size_t begin = 0;
    while(begin < text.size() && is_space(text[begin]))
        ++begin;
    size_t end = text.size();
    // Stopping at begin keeps end from passing it when the text is all white space; the two
    // erasures then leave it empty.
    while(end > begin && is_space(text[end - 1]))
        --end;
    // The tail goes first, because erasing the front would shift the position held in end.
    text.erase(end);
    text.erase(0, begin);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

void replace_all(std::string& text, std::string_view search, std::string_view replacement)
{
    if(search.empty())
        return;
    // The result is built apart from text, so search and replacement may be views into text
    // itself.
    std::string result;
    size_t from = 0;
    for(size_t at = text.find(search); at != std::string::npos; at = text.find(search, from)) {
        result.append(text, from, at - from);
        result.append(replacement);
        from = at + search.size();
    }
    // A match moves from past a non-empty search, so 0 here means nothing was found and text stays
    // untouched.
    if(from == 0)
        return;
    result.append(text, from, std::string::npos);
    text = std::move(result);
}

std::vector<std::string> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string> pieces;
    size_t from = 0;
    while(true) {
        size_t at = text.find_first_of(separators, from);
        if(at == std::string_view::npos) {
            // After a trailing separator from equals the size and substr gives an empty piece:
            // "a," splits into "a" and "". With no separators at all the whole text is one piece.
            pieces.emplace_back(text.substr(from));
            return pieces;
        }
        pieces.emplace_back(text.substr(from, at - from));
        from = at + 1;
    }
}

void toupper(std::string& text)
{
    for(char& c : text)
        c = static_cast<char>(upper_latin1(static_cast<unsigned char>(c)));
}

void ucwords(std::string& text)
{
    // Other bytes keep their case: "aB cD" becomes "AB CD".
    for(size_t i = 0; i < text.size(); ++i)
        if(i == 0 || text[i - 1] == ' ')
            text[i] = static_cast<char>(upper_latin1(static_cast<unsigned char>(text[i])));
}

std::u16string utf8_to_utf16(std::string_view text)
{
    text = up_to_zero(text);
    std::u16string out;
    // Enough for any input: four bytes give at most two units, and an invalid prefix of one byte
    // or more gives one.
    out.reserve(text.size());
    size_t pos = 0;
    while(pos < text.size()) {
        char32_t cp = decode_utf8(text, pos);
        // Values above the 16-bit range are split into two halves of ten bits: 0x1F600 leaves
        // 0xF600, which gives D83D and DE00.
        if(cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else
            out += static_cast<char16_t>(cp);
        if(out.size() + 1 > maxConvertedUnits)
            return {};
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text)
{
    text = up_to_zero(text);
    // The first pass measures and the second writes. Both must decode alike, since the buffer is
    // sized exactly and write_utf8 does not check its end.
    size_t length = 0;
    for(size_t i = 0; i < text.size();)
        length += utf8_length(decode_utf16(text, i));
    if(length + 1 > maxConvertedUnits)
        return {};
    std::string out(length, '\0');
    char* at = out.data();
    for(size_t i = 0; i < text.size();)
        at = write_utf8(at, decode_utf16(text, i));
    return out;
}

std::string latin1_to_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for(char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if(latin1_kept(c))
            out += ch;
        else {
            // Byte 233 becomes 195 169, because 233 % 64 is 41; byte 169 becomes 194 169.
            out += static_cast<char>(194 + (c >= 192 ? 1 : 0));
            out += static_cast<char>(128 + c % 64);
        }
    }
    return out;
}

// The same as utf8_to_utf16(latin1_to_utf8(text)) without the step between:
// the pair 194 + k, 128 + b % 64 decodes to U+0080 + 64k + b % 64. No zero
// byte survives the first step, so the whole text is converted.
std::u16string latin1_to_utf16(std::string_view text)
{
    // One byte always gives one unit, so the limit can be tested before any work.
    if(text.size() + 1 > maxConvertedUnits)
        return {};
    std::u16string out(text.size(), u'\0');
    for(size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Byte 233 gives 128 + 64 + 41 = 233.
        out[i] = latin1_kept(c) ? c : static_cast<char16_t>(128 + (c >= 192 ? 64 : 0) + c % 64);
    }
    return out;
}

// Bytes: printable ASCII, tab, line feed, carriage return are copied; 195 c
// gives c + 64; 194 c gives c for c in 162..186 and nothing otherwise; other
// lead bytes of two-, three- and four-byte sequences drop the whole sequence;
// any other byte is dropped alone.
std::string utf8_to_latin1(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while(i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if(latin1_kept(c)) {
            out += text[i];
            i += 1;
        } else if(c == 195) {
            // The pair 195 169 gives 233. A 195 at the very end adds nothing, and i then passes
            // the size, which ends the loop.
            if(i + 1 < text.size())
                out += static_cast<char>(static_cast<unsigned char>(text[i + 1]) + 64);
            i += 2;
        } else if(c == 194) {
            if(i + 1 < text.size()) {
                unsigned char next = static_cast<unsigned char>(text[i + 1]);
                if(next >= 162 && next <= 186)
                    out += static_cast<char>(next);
            }
            i += 2;
        } else if(c >= 196 && c <= 223)
            i += 2;
        else if(c >= 224 && c <= 237)
            i += 3;
        else if(c >= 240 && c <= 244)
            i += 4;
        else
            i += 1;
    }
    return out;
}

std::string dec_to_hex(uint32_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(8, '0');
    // Filled from the right, one digit for four bits, so leading zeros remain: 0xAB gives
    // "000000ab".
    for(int i = 7; i >= 0; --i, value >>= 4)
        out[i] = digits[value & 0xF];
    return out;
}

uint64_t hex_to_dec(std::string_view text)
{
    size_t i = 0;
    while(i < text.size() && is_space(text[i]))
        ++i;
    uint64_t value = 0;
    // A "0x" prefix is not skipped: "0x1F" stops at the x and gives 0, while "1Fz" gives 31.
    for(; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit;
        if(c >= '0' && c <= '9')
            digit = c - '0';
        else if(c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if(c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // Too many digits saturate, as a stream reading into 64 bits does.
        if(value > (UINT64_MAX >> 4))
            return UINT64_MAX;
        // The test above ensures that the top four bits are clear, so the shift loses nothing.
        value = (value << 4) | digit;
    }
    return value;
}

std::string resolve_path(const std::string& filePath, std::string sourcePath)
{
    if(filePath.empty())
        return {};
    if(filePath.front() == '/')
        return filePath;
    // A source path ending in "/" is taken as the folder itself; otherwise its last part is cut
    // off. "b.lua" seen from "/a/x.lua" becomes "/a/b.lua". Parts such as ".." are joined as they
    // stand.
    if(sourcePath.empty() || sourcePath.back() != '/') {
        size_t slash = sourcePath.rfind('/');
        if(slash == std::string::npos)
            throw exception(format("invalid source path '%s', for file '%s'", sourcePath, filePath));
        sourcePath.resize(slash + 1);
    }
    return sourcePath + filePath;
}

} // namespace stdext
