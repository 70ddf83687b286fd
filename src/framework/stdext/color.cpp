/*
 * Converts colours to and from text and computes colours from palette indices. Text is either "#"
 * with hexadecimal pairs or one of a fixed set of names; the stream operator and the whole-text
 * reader share the same two helpers for these, so both accept the same words. The stream operator
 * puts a refused word back, while the whole-text reader just returns false; neither changes the
 * target colour then. The palette functions are pure arithmetic on the index.
 */
#include "color.h"

#include "string.h"

#include <array>
#include <cmath>
#include <istream>
#include <ostream>
#include <string_view>
#include <utility>

namespace {

// Holds addresses rather than values, so the table is a compile-time constant and does not depend
// on when the colours themselves are initialised. Names match exactly, including case.
constexpr std::array<std::pair<std::string_view, const Color*>, 19> namedColors{{
    {"alpha", &Color::alpha},
    {"black", &Color::black},
    {"white", &Color::white},
    {"red", &Color::red},
    {"darkRed", &Color::darkRed},
    {"green", &Color::green},
    {"darkGreen", &Color::darkGreen},
    {"blue", &Color::blue},
    {"darkBlue", &Color::darkBlue},
    {"pink", &Color::pink},
    {"darkPink", &Color::darkPink},
    {"yellow", &Color::yellow},
    {"darkYellow", &Color::darkYellow},
    {"teal", &Color::teal},
    {"darkTeal", &Color::darkTeal},
    {"gray", &Color::gray},
    {"darkGray", &Color::darkGray},
    {"lightGray", &Color::lightGray},
    {"orange", &Color::orange},
}};

// (component x 255, truncated) modulo 256; values that are not finite give 0.
unsigned componentByte(float component)
{
    float scaled = std::trunc(component * 255.0f);
    if(!std::isfinite(scaled))
        return 0;
    // Out-of-range components wrap instead of being clamped: 1.01 scales to 257 and gives 1, and
    // -0.01 scales to -2 and gives 254. The reduction comes before the conversion because
    // converting a value outside the range of unsigned is undefined.
    double wrapped = std::fmod(static_cast<double>(scaled), 256.0);
    if(wrapped < 0)
        wrapped += 256.0;
    return static_cast<unsigned>(wrapped) & 0xFF;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A word of exactly 6 or 8 characters read as hexadecimal pairs r, g, b[, a].
bool readHexWord(std::string_view word, Color& color)
{
    // The length is checked before any channel is written. "ff8000" gives 1, 128/255 and 0, with
    // alpha 1 because the fourth pair is absent.
    if(word.size() != 6 && word.size() != 8)
        return false;
    auto pair = [&](size_t i) { return static_cast<float>(stdext::hex_to_dec(word.substr(i * 2, 2)) % 256) / 255.0f; };
    color.r = pair(0);
    color.g = pair(1);
    color.b = pair(2);
    color.a = word.size() == 8 ? pair(3) : 1.0f;
    return true;
}

const Color* findNamedColor(std::string_view word)
{
    for(const auto& [name, value] : namedColors)
        if(name == word)
            return value;
    return nullptr;
}

float quantise(float channel) { return std::trunc(channel * 255.0f) / 255.0f; }

} // namespace

Color Color::from8bit(int index)
{
    if(index <= 0 || index > 215)
        return Color(0.0f, 0.0f, 0.0f, 1.0f);
    // The index is read as three base-6 digits, each step worth 51: 100 is 2, 4, 4 and gives (102,
    // 204, 204), and 215 gives white.
    float r = (index / 36) * 51, g = ((index / 6) % 6) * 51, b = (index % 6) * 51;
    return Color(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

std::string Color::toString() const
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text = "#";
    // Alpha is written even when opaque, and components are truncated: (1, 0.5, 0, 1) becomes
    // "#ff7f00ff".
    for(float component : {r, g, b, a}) {
        unsigned byte = componentByte(component);
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const Color& color)
{
    // The stream is left in decimal with a blank as its fill character, whatever the caller had
    // set.
    out << std::dec << color.toString();
    out.fill(' ');
    return out;
}

std::istream& operator>>(std::istream& in, Color& color)
{
    std::istream::pos_type hashAt = in.tellg();
    int first = in.get();
    if(first == '#') {
        std::string word;
        in >> word;
        // A refused word sends the stream back to the "#" without setting the fail flag. The seek
        // also clears the end-of-stream flag, so a caller notices the refusal by the unread text.
        if(in && !readHexWord(word, color))
            in.seekg(hashAt);
        return in;
    }
    if(first != std::istream::traits_type::eof())
        in.unget();
    std::string word;
    in >> word;
    // An unknown word is put back by its length, so blanks skipped in front of it stay consumed.
    if(const Color* named = findNamedColor(word))
        color = *named;
    else if(!in.fail())
        in.seekg(-static_cast<std::streamoff>(word.size()), std::ios_base::cur);
    return in;
}

// A whole text passes the stream rule when it is "#" and then (after optional
// blanks) one word of 6 or 8 characters, or optional blanks and then a name,
// with nothing after the word.
bool stdext::text_reader<Color>::read(std::string_view text, Color& color)
{
    // The "#" counts only as the very first character: " #ff0000" is looked up as a name and
    // fails.
    bool hash = !text.empty() && text.front() == '#';
    size_t begin = hash ? 1 : 0;
    while(begin < text.size() && isSpace(text[begin]))
        ++begin;
    std::string_view word = text.substr(begin);
    if(word.empty())
        return false;
    for(char c : word)
        if(isSpace(c))
            return false;
    if(hash)
        return readHexWord(word, color);
    const Color* named = findNamedColor(word);
    if(!named)
        return false;
    color = *named;
    return true;
}

Color getOutfitColor(int index)
{
    constexpr int paletteSize = 133;
    constexpr int hues = 19;
    if(index >= paletteSize)
        index = 0;
    int column = index % hues;
    int row = index / hues;
    // Every nineteenth index is a grey: 0 is white, 19 has level 218 and 114 has level 36. Indices
    // past the end were turned into 0 above and so give white too.
    if(column == 0) {
        float level = std::trunc(255.0f - static_cast<float>(index) * 1.9172933f);
        return Color(level / 255.0f, level / 255.0f, level / 255.0f, 1.0f);
    }
    // (saturation, value) by row; rows outside the palette (negative indices) take full ones.
    static constexpr float rows[7][2] = {{0.25f, 1.0f}, {0.25f, 0.75f}, {0.5f, 0.75f}, {0.667f, 0.75f},
                                         {1.0f, 1.0f}, {1.0f, 0.75f}, {1.0f, 0.5f}};
    float s = 1.0f, v = 1.0f;
    if(row >= 0 && row < 7) {
        s = rows[row][0];
        v = rows[row][1];
    }
    // Columns 1 to 18 run around the colour circle from 1/18 to 1; the last lands on red.
    float h = static_cast<float>(column) / 18.0f;
    float p = v * (1.0f - s);
    float h6 = 6.0f * h;
    float r, g, b;
    // In each sixth of the circle one channel stays at v, one at p, and the third moves between
    // them. Index 20 is row 1, column 1: v is 0.75, p is 0.5625, and green is 0.5625 + 0.1875 / 3
    // = 0.625, which gives the bytes (191, 159, 143).
    if(h < 1.0f / 6.0f) {
        r = v; g = p + (v - p) * h6; b = p;
    } else if(h < 1.0f / 3.0f) {
        r = v - (v - p) * (h6 - 1.0f); g = v; b = p;
    } else if(h < 1.0f / 2.0f) {
        r = p; g = v; b = p + (v - p) * (h6 - 2.0f);
    } else if(h < 2.0f / 3.0f) {
        r = p; g = v - (v - p) * (h6 - 3.0f); b = v;
    } else if(h < 5.0f / 6.0f) {
        r = p + (v - p) * (h6 - 4.0f); g = p; b = v;
    } else {
        r = v; g = p; b = v - (v - p) * (h6 - 5.0f);
    }
    return Color(quantise(r), quantise(g), quantise(b), 1.0f);
}
