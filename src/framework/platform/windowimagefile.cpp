/*
 * Connects the window to the image decoder: a decoded Image becomes a WindowImage, and a null one
 * becomes an empty optional.
 */
#include "windowimagefile.h"

#include <framework/graphics/image.h>

std::optional<WindowImage> loadWindowImageFile(const std::string& file)
{
    const ImagePtr image = Image::load(file);
    if(!image)
        return std::nullopt;
    return WindowImage{image->getPixels(), image->getSize(), image->getBpp()};
}

void useImageFilesForWindow(PlatformWindow& window)
{
    window.setImageLoader(loadWindowImageFile);
}
