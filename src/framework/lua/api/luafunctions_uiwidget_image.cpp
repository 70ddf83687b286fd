/*
 * Adds the image functions to the UIWidget script class. It does not create that class: the table
 * must already be registered, and this function only extends it. Every entry forwards to a
 * UIWidget member of the same name, so the behaviour lives in the widget and this table only
 * decides what scripts can reach.
 */
#include "luafunctions_uiwidget.h"

#include <framework/lua/luabinder.h>

#include <framework/ui/uiwidget.h>

// The image: its source, rectangles, colour, flags and borders.
void registerUIWidgetImageLuaFunctions()
{
    // Most properties come as a setter and a getter, and offset and size can be handled whole or
    // by single component. A few are one-sided here: the image source and the repeat flag can be
    // set but not read, the texture's width and height can be read but not set, and setImageBorder
    // has no getter of its own, so a script reads the four sides one at a time.
    luabinder::Class<UIWidget>()
        .method("setQRCode", &UIWidget::setQRCode)
        .method("setImageSource", &UIWidget::setImageSource)
        .method("setImageSourceBase64", &UIWidget::setImageSourceBase64)
        .method("setImageClip", &UIWidget::setImageClip)
        .method("setImageOffsetX", &UIWidget::setImageOffsetX)
        .method("setImageOffsetY", &UIWidget::setImageOffsetY)
        .method("setImageOffset", &UIWidget::setImageOffset)
        .method("setImageWidth", &UIWidget::setImageWidth)
        .method("setImageHeight", &UIWidget::setImageHeight)
        .method("setImageSize", &UIWidget::setImageSize)
        .method("setImageRect", &UIWidget::setImageRect)
        .method("setImageColor", &UIWidget::setImageColor)
        .method("setImageFixedRatio", &UIWidget::setImageFixedRatio)
        .method("setImageRepeated", &UIWidget::setImageRepeated)
        .method("setImageSmooth", &UIWidget::setImageSmooth)
        .method("setImageAutoResize", &UIWidget::setImageAutoResize)
        .method("setImageBorderTop", &UIWidget::setImageBorderTop)
        .method("setImageBorderRight", &UIWidget::setImageBorderRight)
        .method("setImageBorderBottom", &UIWidget::setImageBorderBottom)
        .method("setImageBorderLeft", &UIWidget::setImageBorderLeft)
        .method("setImageBorder", &UIWidget::setImageBorder)
        .method("getImageClip", &UIWidget::getImageClip)
        .method("getImageOffsetX", &UIWidget::getImageOffsetX)
        .method("getImageOffsetY", &UIWidget::getImageOffsetY)
        .method("getImageOffset", &UIWidget::getImageOffset)
        .method("getImageWidth", &UIWidget::getImageWidth)
        .method("getImageHeight", &UIWidget::getImageHeight)
        .method("getImageSize", &UIWidget::getImageSize)
        .method("getImageRect", &UIWidget::getImageRect)
        .method("getImageColor", &UIWidget::getImageColor)
        .method("isImageFixedRatio", &UIWidget::isImageFixedRatio)
        .method("isImageSmooth", &UIWidget::isImageSmooth)
        .method("isImageAutoResize", &UIWidget::isImageAutoResize)
        .method("getImageBorderTop", &UIWidget::getImageBorderTop)
        .method("getImageBorderRight", &UIWidget::getImageBorderRight)
        .method("getImageBorderBottom", &UIWidget::getImageBorderBottom)
        .method("getImageBorderLeft", &UIWidget::getImageBorderLeft)
        .method("getImageTextureWidth", &UIWidget::getImageTextureWidth)
        .method("getImageTextureHeight", &UIWidget::getImageTextureHeight);
}
