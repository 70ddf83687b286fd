#pragma once

#include <cstddef>
#include <cstdint>

// Builds text in a caller's fixed buffer without allocating, locking or
// touching the locale, so it may run inside a signal handler. Text that does
// not fit is dropped; the buffer always stays NUL-terminated.
class SignalSafeText
{
public:
    SignalSafeText(char* buffer, std::size_t capacity);

    void clear();
    void append(const char* text);
    // At most `maxLength` characters of the text.
    void append(const char* text, std::size_t maxLength);
    void appendDecimal(std::int64_t value);
    // Hexadecimal digits, zero-padded to at least `minDigits`.
    void appendHex(std::uint64_t value, int minDigits, bool upperCase = false);

    const char* data() const { return m_buffer; }
    std::size_t size() const { return m_size; }

private:
    void appendChar(char c);

    char* m_buffer;
    std::size_t m_capacity;
    std::size_t m_size = 0;
};
