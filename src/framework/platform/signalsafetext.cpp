/*
 * Appends characters, strings and numbers to a caller's buffer, which must outlive the object.
 * Every append ends in appendChar, the one place that checks the capacity and moves the
 * terminator.
 */
#include "signalsafetext.h"

SignalSafeText::SignalSafeText(char* buffer, std::size_t capacity) : m_buffer(buffer), m_capacity(capacity)
{
    clear();
}

void SignalSafeText::clear()
{
    m_size = 0;
    if(m_capacity > 0)
        m_buffer[0] = '\0';
}

void SignalSafeText::appendChar(char c)
{
    // One byte is reserved for the NUL, so a capacity of 4 holds 3 characters; a capacity of 0 is
    // never written to.
    if(m_size + 1 >= m_capacity)
        return;
    m_buffer[m_size++] = c;
    m_buffer[m_size] = '\0';
}

void SignalSafeText::append(const char* text)
{
    append(text, static_cast<std::size_t>(-1));
}

void SignalSafeText::append(const char* text, std::size_t maxLength)
{
    if(!text)
        return;
    // The length is tested before the character is read, so text without a NUL is fine if
    // maxLength stays within it.
    for(std::size_t i = 0; i < maxLength && text[i] != '\0'; ++i)
        appendChar(text[i]);
}

void SignalSafeText::appendDecimal(std::int64_t value)
{
    // Work on the magnitude as unsigned so that the lowest value has one too.
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if(value < 0) {
        appendChar('-');
        magnitude = ~magnitude + 1;
    }
    char digits[20];
    int count = 0;
    // Digits come out lowest first and are written back in reverse: 120 is stored as 0, 2, 1. The
    // do-while gives zero its one digit.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while(magnitude != 0);
    while(count > 0)
        appendChar(digits[--count]);
}

void SignalSafeText::appendHex(std::uint64_t value, int minDigits, bool upperCase)
{
    const char* alphabet = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[16];
    int count = 0;
    do {
        digits[count++] = alphabet[value & 0xF];
        value >>= 4;
    } while(value != 0);
    // Padding precedes the digits and never shortens them: 0x1f with minDigits 4 gives 001f, with
    // minDigits 1 it gives 1f.
    for(int pad = count; pad < minDigits; ++pad)
        appendChar('0');
    while(count > 0)
        appendChar(digits[--count]);
}
