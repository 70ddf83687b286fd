// The Latin-1/UTF-8/UTF-16 converters beside iconv and a naive loop.
#include "framework/stdext/string.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>

namespace {

// Mixed text: ASCII words, Latin-1 letters, a euro sign and an emoji.
std::string utf8Text(size_t size)
{
    // 35 bytes with sequences of one to four bytes; they make 29 UTF-16 units, as the emoji takes
    // a surrogate pair.
    const std::string piece = "Hello world, caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC \xF0\x9F\x98\x80 ";
    std::string text;
    // Only whole pieces are added, so no sequence is cut and the text may exceed the size asked
    // for: 64 gives 70 bytes. The benchmarks therefore count text.size().
    while(text.size() < size)
        text += piece;
    return text;
}

std::string latin1Text(size_t size)
{
    // Every character here is a single byte, those above 0x7F included.
    const std::string piece = "Hello world, caf\xE9 cr\xE8me \xC0 la mode. ";
    std::string text;
    while(text.size() < size)
        text += piece;
    return text;
}

// One conversion through iconv; out must be large enough.
size_t convertWithIconv(iconv_t cd, const char* in, size_t inSize, char* out, size_t outSize)
{
    // iconv's signature wants a non-const pointer, though it only moves the pointer and leaves the
    // input bytes alone.
    char* src = const_cast<char*>(in);
    char* dst = out;
    size_t left = outSize;
    // Null arguments put the descriptor back in its initial state, so one descriptor serves every
    // iteration.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &src, &inSize, &dst, &left);
    // iconv lowers left as it writes, so the difference is the bytes written; its own return value
    // counts irreversible conversions, not a size.
    return outSize - left;
}

void BM_Utf8ToUtf16(benchmark::State& state)
{
    std::string text = utf8Text(state.range(0));
    for(auto _ : state)
        benchmark::DoNotOptimize(stdext::utf8_to_utf16(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

void BM_Utf8ToUtf16_iconv(benchmark::State& state)
{
    std::string text = utf8Text(state.range(0));
    // Naming the byte order keeps iconv from writing a byte order mark. Opening happens once,
    // outside the timing.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for(auto _ : state) {
        // One unit per input byte is enough: sequences of one to three bytes give one unit, and
        // four bytes give two.
        std::u16string out(text.size(), u'\0');
        size_t bytes = convertWithIconv(cd, text.data(), text.size(), reinterpret_cast<char*>(out.data()), out.size() * 2);
        out.resize(bytes / 2);
        benchmark::DoNotOptimize(out);
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

void BM_Utf16ToUtf8(benchmark::State& state)
{
    // The input is converted before the loop, so only the way back is timed.
    std::u16string text = stdext::utf8_to_utf16(utf8Text(state.range(0)));
    for(auto _ : state)
        benchmark::DoNotOptimize(stdext::utf16_to_utf8(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}

void BM_Utf16ToUtf8_iconv(benchmark::State& state)
{
    std::u16string text = stdext::utf8_to_utf16(utf8Text(state.range(0)));
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    for(auto _ : state) {
        // A unit needs at most three bytes of UTF-8; a surrogate pair needs four for its two
        // units.
        std::string out(text.size() * 3, '\0');
        out.resize(convertWithIconv(cd, reinterpret_cast<const char*>(text.data()), text.size() * 2, out.data(), out.size()));
        benchmark::DoNotOptimize(out);
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}

void BM_Latin1ToUtf16(benchmark::State& state)
{
    std::string text = latin1Text(state.range(0));
    for(auto _ : state)
        benchmark::DoNotOptimize(stdext::latin1_to_utf16(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

void BM_Latin1ToUtf16_iconv(benchmark::State& state)
{
    std::string text = latin1Text(state.range(0));
    iconv_t cd = iconv_open("UTF-16LE", "ISO-8859-1");
    for(auto _ : state) {
        // Each Latin-1 byte becomes exactly one UTF-16 unit.
        std::u16string out(text.size(), u'\0');
        size_t bytes = convertWithIconv(cd, text.data(), text.size(), reinterpret_cast<char*>(out.data()), out.size() * 2);
        out.resize(bytes / 2);
        benchmark::DoNotOptimize(out);
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

void BM_Utf8ToLatin1(benchmark::State& state)
{
    std::string text = utf8Text(state.range(0));
    for(auto _ : state)
        benchmark::DoNotOptimize(stdext::utf8_to_latin1(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

// A naive decoder appending each code point below 256 byte by byte.
void BM_Utf8ToLatin1_naive(benchmark::State& state)
{
    std::string text = utf8Text(state.range(0));
    for(auto _ : state) {
        std::string out;
        for(size_t i = 0; i < text.size();) {
            // Unsigned, because a signed char would make bytes from 0x80 up negative and pass them
            // as ASCII.
            unsigned char c = text[i];
            // The lead byte alone decides the length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4.
            int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            // The mask drops the length bits. For 0xC3 0xA9 it is 0x1F, leaving 3; the next byte
            // adds 0x29, which makes 0xE9.
            unsigned cp = length == 1 ? c : c & (0x3F >> (length - 1));
            for(int k = 1; k < length && i + k < text.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            // The euro sign (0x20AC) and the emoji are dropped, so a 35-byte piece leaves 26
            // characters.
            if(cp < 256)
                out.push_back(static_cast<char>(cp));
            i += length;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

} // namespace

BENCHMARK(BM_Utf8ToUtf16)->Arg(64)->Arg(4096)->Arg(60000);
BENCHMARK(BM_Utf8ToUtf16_iconv)->Arg(64)->Arg(4096)->Arg(60000);
BENCHMARK(BM_Utf16ToUtf8)->Arg(64)->Arg(4096)->Arg(60000);
BENCHMARK(BM_Utf16ToUtf8_iconv)->Arg(64)->Arg(4096)->Arg(60000);
// 30,000 Latin-1 bytes already become about 60,000 bytes of UTF-16.
BENCHMARK(BM_Latin1ToUtf16)->Arg(64)->Arg(4096)->Arg(30000);
BENCHMARK(BM_Latin1ToUtf16_iconv)->Arg(64)->Arg(4096)->Arg(30000);
BENCHMARK(BM_Utf8ToLatin1)->Arg(64)->Arg(4096)->Arg(60000);
BENCHMARK(BM_Utf8ToLatin1_naive)->Arg(64)->Arg(4096)->Arg(60000);
