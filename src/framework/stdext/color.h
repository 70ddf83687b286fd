#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

// A colour of four components r, g, b, a, each meant to lie in 0..1.
class Color
{
public:
    constexpr Color() = default;
    constexpr Color(float red, float green, float blue, float alpha = 1.0f) : r(red), g(green), b(blue), a(alpha) {}

    // Each byte stored as byte / 255.
    static constexpr Color fromBytes(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
    {
        return Color(red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f);
    }
    // The 6x6x6 colour cube of server colour bytes: 1..215, anything else black.
    static Color from8bit(int index);

    // Equal when each component differs by at most 0.001.
    constexpr bool operator==(const Color& other) const
    {
        // Most compared colours are exactly alike: they need no tolerance.
        if(r == other.r && g == other.g && b == other.b && a == other.a)
            return true;
        return near(r, other.r) && near(g, other.g) && near(b, other.b) && near(a, other.a);
    }

    // "#rrggbbaa" in lower-case hexadecimal.
    std::string toString() const;

    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;

private:
    static constexpr bool near(float x, float y)
    {
        const double difference = static_cast<double>(x) - static_cast<double>(y);
        return difference <= 0.001 && difference >= -0.001;
    }

public:
    static const Color alpha, black, white, red, darkRed, green, darkGreen, blue, darkBlue, pink, darkPink, yellow,
        darkYellow, teal, darkTeal, gray, darkGray, lightGray, orange;
};

inline constexpr Color Color::alpha = Color::fromBytes(0, 0, 0, 0);
inline constexpr Color Color::black = Color::fromBytes(0, 0, 0);
inline constexpr Color Color::white = Color::fromBytes(255, 255, 255);
inline constexpr Color Color::red = Color::fromBytes(255, 0, 0);
inline constexpr Color Color::darkRed = Color::fromBytes(128, 0, 0);
inline constexpr Color Color::green = Color::fromBytes(0, 255, 0);
inline constexpr Color Color::darkGreen = Color::fromBytes(0, 128, 0);
inline constexpr Color Color::blue = Color::fromBytes(0, 0, 255);
inline constexpr Color Color::darkBlue = Color::fromBytes(0, 0, 128);
inline constexpr Color Color::pink = Color::fromBytes(255, 0, 255);
inline constexpr Color Color::darkPink = Color::fromBytes(128, 0, 128);
inline constexpr Color Color::yellow = Color::fromBytes(255, 255, 0);
inline constexpr Color Color::darkYellow = Color::fromBytes(128, 128, 0);
inline constexpr Color Color::teal = Color::fromBytes(0, 255, 255);
inline constexpr Color Color::darkTeal = Color::fromBytes(0, 128, 128);
inline constexpr Color Color::gray = Color::fromBytes(160, 160, 160);
inline constexpr Color Color::darkGray = Color::fromBytes(128, 128, 128);
inline constexpr Color Color::lightGray = Color::fromBytes(192, 192, 192);
inline constexpr Color Color::orange = Color::fromBytes(255, 140, 0);

// Writes "#rrggbbaa"; the stream is left in decimal with a space fill.
std::ostream& operator<<(std::ostream& out, const Color& color);
// Reads "#rrggbb", "#rrggbbaa" or a colour name. On a bad word the stream moves
// back (which clears its end-of-input state) and the colour is left unchanged.
std::istream& operator>>(std::istream& in, Color& color);

// The colour of an outfit palette index 0..132 (133 or more reads as 0).
Color getOutfitColor(int index);

namespace stdext {

template<class T> struct text_reader;

// The whole-text reading of the stream rule above, without a stream.
template<>
struct text_reader<Color>
{
    static bool read(std::string_view text, Color& color);
};

} // namespace stdext
