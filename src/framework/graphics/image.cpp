/*
 * Builds, loads, saves and halves images held in one byte vector. Loading runs from a name to a
 * path, to the file's bytes, to the decoder, each step handing on to the next; only load turns
 * exceptions into a logged null. The constructors size the vector to width x height x bpp, but
 * getPixels lets callers change it, so savePng and nextMipmap check its length before treating it
 * as 4 bytes per pixel.
 */
#include "image.h"
#include "pngcodec.h"

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <qrcodegen.hpp>

#include <algorithm>
#include <cstring>
#include <istream>
#include <sstream>
#include <streambuf>
#include <stdexcept>

namespace {

size_t pixelBytes(const Size& size, int bpp)
{
    // Negative values count as 0, so a size of -1 x -1 gives an empty image rather than a huge
    // unsigned count.
    return size_t(std::max(0, size.width())) * size_t(std::max(0, size.height())) * size_t(std::max(0, bpp));
}

} // namespace

Image::Image(const Size& size, int bpp, const uint8_t* data) : m_size(size), m_bpp(bpp)
{
    const size_t bytes = pixelBytes(size, bpp);
    m_pixels.assign(bytes, 0);
    // No length is passed, so data must hold at least this many bytes.
    if(data && bytes > 0)
        std::memcpy(m_pixels.data(), data, bytes);
}

Image::Image(const Size& size, int bpp, std::vector<uint8_t>&& pixels) : m_pixels(std::move(pixels)), m_size(size), m_bpp(bpp)
{
    m_pixels.resize(pixelBytes(size, bpp), 0);
}

ImagePtr Image::load(const std::string& file)
{
    try {
        return loadPng(g_resources.guessFilePath(file, "png"));
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("unable to load image '%s': %s", file, e.what()));
        return nullptr;
    }
}

ImagePtr Image::loadPng(const std::string& file)
{
    std::stringstream fin;
    g_resources.readFileStream(file, fin);
    const std::string bytes = fin.str();
    return loadPng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void Image::savePng(const std::string& file)
{
    // The encoder is told 4 channels and would read past a smaller buffer: 10 x 10 needs 400
    // bytes, but 3 per pixel give 300. Checking before createFile leaves the target untouched on
    // refusal.
    if(m_pixels.size() < size_t(std::max(0, m_size.width())) * size_t(std::max(0, m_size.height())) * 4)
        stdext::throw_exception(stdext::format("unable to save image '%s': it has fewer than 4 bytes per pixel", file));
    const FileStreamPtr fout = g_resources.createFile(file);
    std::ostringstream data;
    encodePng(data, m_size.width(), m_size.height(), 4, m_pixels.data());
    const std::string bytes = data.str();
    fout->write(bytes.data(), uint32_t(bytes.size()));
    fout->flush();
    fout->close();
}

namespace {

// Reads bytes in memory in place.
class MemoryReader : public std::streambuf
{
public:
    // Nothing is copied, so the bytes must outlive the reader. The cast is there because setg
    // takes non-const pointers.
    MemoryReader(const uint8_t* data, size_t length)
    {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin, begin + length);
    }
};

} // namespace

ImagePtr Image::loadPng(const uint8_t* data, size_t length)
{
    MemoryReader reader(data, length);
    std::istream in(&reader);
    DecodedPng png;
    if(decodeApng(in, png) != 0)
        return nullptr;
    // An animation whose default image is its first frame leaves slot 0 empty: take the first frame.
    return ImagePtr(new Image(Size(int(png.width), int(png.height)), 4, png.slot(png.firstFrame)));
}

namespace {

// The destination pixel of up to four source pixels: the colour averages the
// pixels that are not almost transparent, the alpha sums over all of them.
void averagePixels(uint8_t* out, const uint8_t* const* sources, int n)
{
    unsigned sum[4] = {}, counted = 0;
    for(int i = 0; i < n; ++i) {
        const uint8_t* p = sources[i];
        // A skipped pixel adds nothing to the sums but still counts in the alpha divisor. One red
        // pixel of alpha 255 among three of alpha 0 gives pure red with alpha 255 / 4 = 63.
        if(p[3] <= 15)
            continue;
        ++counted;
        for(int c = 0; c < 4; ++c)
            sum[c] += p[c];
    }
    for(int c = 0; c < 3; ++c)
        out[c] = counted ? uint8_t(sum[c] / counted) : 0;
    out[3] = uint8_t(sum[3] / unsigned(n));
}

} // namespace

bool Image::nextMipmap()
{
    const int w = m_size.width(), h = m_size.height();
    if((w <= 1 && h <= 1) || m_pixels.size() < size_t(w) * size_t(h) * 4)
        return false;
    // A side of 1 stays 1, so 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1. An odd side loses its last row
    // or column: 5 wide becomes 2, from columns 0 to 3.
    const int nw = w < 2 ? 1 : w / 2, nh = h < 2 ? 1 : h / 2;
    std::vector<uint8_t> level(size_t(nw) * nh * 4, 255);
    auto at = [&](int x, int y) { return m_pixels.data() + (size_t(y) * w + x) * 4; };
    for(int y = 0; y < nh; ++y) {
        for(int x = 0; x < nw; ++x) {
            uint8_t* out = level.data() + (size_t(y) * nw + x) * 4;
            // With a side of 1 there is no second row or column to read, so only two pixels are
            // averaged.
            if(w > 1 && h > 1) {
                const uint8_t* sources[4] = {at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1), at(2 * x + 1, 2 * y + 1)};
                averagePixels(out, sources, 4);
            } else if(w > 1) {
                const uint8_t* sources[2] = {at(2 * x, 0), at(2 * x + 1, 0)};
                averagePixels(out, sources, 2);
            } else {
                const uint8_t* sources[2] = {at(0, 2 * y), at(0, 2 * y + 1)};
                averagePixels(out, sources, 2);
            }
        }
    }
    m_pixels = std::move(level);
    m_size = Size(nw, nh);
    return true;
}

ImagePtr Image::fromQRCode(const std::string& text, int border)
{
    try {
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::HIGH);
        // A border beyond any texture's size (or one that leaves nothing) makes no image.
        constexpr int64_t maxSide = 4096;
        // Computed in 64 bits so that a huge border cannot overflow. A 21-module symbol with
        // border 4 gives 29; border -11 gives -1 and no image.
        const int64_t side = int64_t(code.getSize()) + 2 * int64_t(border);
        if(side < 1 || side > maxSide)
            return nullptr;
        const int n = static_cast<int>(side);
        ImagePtr image(new Image(Size(n, n), 4));
        uint8_t* out = image->getPixelData();
        for(int y = 0; y < n; ++y)
            for(int x = 0; x < n; ++x, out += 4) {
                // getModule answers false outside the symbol, which makes the border light.
                const uint8_t shade = code.getModule(x - border, y - border) ? 0 : 255;
                out[0] = out[1] = out[2] = shade;
                out[3] = 255;
            }
        return image;
    } catch(const std::length_error&) {
        return nullptr;
    }
}
