#pragma once

#include <framework/stdext/shared_object.h>
#include <framework/stdext/size.h>

#include <cstdint>
#include <string>
#include <vector>

class Image;
using ImagePtr = stdext::shared_object_ptr<Image>;

// Pixels in memory, rows from the top; with 4 bytes per pixel red, green, blue, alpha.
class Image : public stdext::shared_object
{
public:
    // Zero-filled, then width x height x bpp bytes copied from data when given.
    explicit Image(const Size& size, int bpp = 4, const uint8_t* data = nullptr);
    // Over the given bytes, cut or zero-filled to width x height x bpp.
    Image(const Size& size, int bpp, std::vector<uint8_t>&& pixels);

    // Any error is logged and gives no image.
    static ImagePtr load(const std::string& file);
    // No image for undecodable data; read errors of the file are raised.
    static ImagePtr loadPng(const std::string& file);
    static ImagePtr loadPng(const uint8_t* data, size_t length);
    // The QR symbol of the text (up to its first zero byte) framed by `border` light pixels;
    // none when the text does not fit a symbol or the image would be under 1 or over 4096 pixels wide.
    static ImagePtr fromQRCode(const std::string& text, int border);

    void savePng(const std::string& file);
    // Halves the image into its next mipmap level; false when already 1 x 1.
    bool nextMipmap();

    std::vector<uint8_t>& getPixels() { return m_pixels; }
    const std::vector<uint8_t>& getPixels() const { return m_pixels; }
    uint8_t* getPixelData() { return m_pixels.data(); }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    int getBpp() const { return m_bpp; }

private:
    std::vector<uint8_t> m_pixels;
    Size m_size;
    int m_bpp;
};
