/*
 * Loads a widget's image from a path, base64 data or a QR code and draws it in one of four ways:
 * nine slices, cropped to a fixed ratio, repeated or stretched. The setters store values and mark
 * the geometry dirty, and drawImage rebuilds the cached coordinates only when that mark is set or
 * the screen rect has changed. A new texture can also resize the widget through autoSizeToImage
 * and setRect. Style nodes reach the same setters through applyImageStyle.
 */
#include "uiwidget.h"
#include "uitrace.h"

#include <framework/core/crypt.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/image.h>
#include <framework/graphics/texturemanager.h>
#include <framework/markup/vkmlnode.h>
#include <framework/stdext/format.h>
#include <framework/stdext/string.h>

#include <memory>
#include <sstream>

namespace {

// The centred part of the texture with the aspect ratio of a w x h rect.
Rect fixedRatioCrop(const Size& texture, int w, int h)
{
    // A 100 x 50 texture in a 50 x 50 rect needs a width of 50, so the crop starts at x 25 and is
    // 50 x 50. In a 200 x 50 rect it would need a width of 200, so the height is cut instead to
    // 100 * 50 / 200 = 25, starting at y 12.
    const int tw = texture.width(), th = texture.height();
    const Rect whole(0, 0, tw, th);
    // Guards the division by h below, and by w in the height branch.
    if(w == 0 || h == 0)
        return whole;
    const int needW = th * w / h;
    if(needW > tw) {
        const int cropH = tw * h / w;
        return Rect(0, (th - cropH) / 2, tw, cropH);
    }
    if(needW < tw)
        return Rect((tw - needW) / 2, 0, needW, th);
    return whole;
}

// Takes corner points, where the four-number Rect constructor takes a position and a size. The
// right and bottom coordinates are inclusive, so x1 = 10 and x2 = 19 span 10 pixels.
Rect corners(int x1, int y1, int x2, int y2)
{
    Rect r;
    r.setCoords(x1, y1, x2, y2);
    return r;
}

// The nine slices of the clip c over the draw rect d with borders t, r, b, l: centre first,
// then the corners and edges row by row. The edges and the centre tile, the corners do not.
void addNineSlices(DrawCoords& coords, const Rect& c, const Rect& d, int t, int r, int b, int l)
{
    // The size left for the centre once the borders are taken off. With a draw width of 100, l =
    // 10 and r = 20, cw is 70, the right slices start 80 pixels in and end at pixel 99, the last
    // column of the rect.
    const int cw = d.width() - l - r;
    const int ch = d.height() - t - b;
    const int cx1 = c.left(), cy1 = c.top(), cx2 = c.right(), cy2 = c.bottom();
    const int dx1 = d.left(), dy1 = d.top(), dx2 = d.right(), dy2 = d.bottom();
    // The screen columns and rows where the right and bottom slices start.
    const int rx = dx1 + l + cw, by = dy1 + t + ch;

    if(cw * ch > 0)
        coords.addImageRects(corners(dx1 + l, dy1 + t, dx2 - r, dy2 - b), corners(cx1 + l, cy1 + t, cx2 - r, cy2 - b));
    // The first rect is the place on screen, the second the part of the texture. Both are l x t
    // for this corner, so one copy fills it; an edge slice can differ in length between the two,
    // which is where tiling comes in.
    coords.addImageRects(corners(dx1, dy1, dx1 + l - 1, dy1 + t - 1), corners(cx1, cy1, cx1 + l - 1, cy1 + t - 1));
    coords.addImageRects(corners(dx1 + l, dy1, rx - 1, dy1 + t - 1), corners(cx1 + l, cy1, cx2 - r, cy1 + t - 1));
    coords.addImageRects(corners(rx, dy1, rx + r - 1, dy1 + t - 1), corners(cx2 - r + 1, cy1, cx2, cy1 + t - 1));
    coords.addImageRects(corners(dx1, dy1 + t, dx1 + l - 1, by - 1), corners(cx1, cy1 + t, cx1 + l - 1, cy2 - b));
    coords.addImageRects(corners(rx, dy1 + t, rx + r - 1, by - 1), corners(cx2 - r + 1, cy1 + t, cx2, cy2 - b));
    coords.addImageRects(corners(dx1, by, dx1 + l - 1, by + b - 1), corners(cx1, cy2 - b + 1, cx1 + l - 1, cy2));
    coords.addImageRects(corners(dx1 + l, by, rx - 1, by + b - 1), corners(cx1 + l, cy2 - b + 1, cx2 - r, cy2));
    coords.addImageRects(corners(rx, by, rx + r - 1, by + b - 1), corners(cx2 - r + 1, cy2 - b + 1, cx2, cy2));
}

} // namespace

void UIWidget::applyImageStyle(const VKMLNodePtr& styleNode)
{
    // Nodes are applied in their order in the style, so an image-border after an image-border-left
    // overwrites the left side again, while the reverse order keeps it. Tags not listed here are
    // passed over.
    for(const VKMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if(tag == "qr" || tag == "qr-code")
            setQRCode(node->value<std::string>(), 1);
        else if(tag == "image-source")
            setImageSource(stdext::resolve_path(node->value<std::string>(), node->source()));
        else if(tag == "image-source-base64")
            setImageSourceBase64(node->value<std::string>());
        else if(tag == "image-offset-x")
            setImageOffsetX(node->value<int>());
        else if(tag == "image-offset-y")
            setImageOffsetY(node->value<int>());
        else if(tag == "image-offset")
            setImageOffset(node->value<Point>());
        else if(tag == "image-width")
            setImageWidth(node->value<int>());
        else if(tag == "image-height")
            setImageHeight(node->value<int>());
        else if(tag == "image-size")
            setImageSize(node->value<Size>());
        else if(tag == "image-rect")
            setImageRect(node->value<Rect>());
        else if(tag == "image-clip")
            setImageClip(node->value<Rect>());
        else if(tag == "image-fixed-ratio")
            setImageFixedRatio(node->value<bool>());
        else if(tag == "image-repeated")
            setImageRepeated(node->value<bool>());
        else if(tag == "image-smooth")
            setImageSmooth(node->value<bool>());
        else if(tag == "image-color")
            setImageColor(node->value<Color>());
        else if(tag == "image-border-top")
            setImageBorderTop(node->value<int>());
        else if(tag == "image-border-right")
            setImageBorderRight(node->value<int>());
        else if(tag == "image-border-bottom")
            setImageBorderBottom(node->value<int>());
        else if(tag == "image-border-left")
            setImageBorderLeft(node->value<int>());
        else if(tag == "image-border")
            setImageBorder(node->value<int>());
        else if(tag == "image-auto-resize")
            setImageAutoResize(node->value<bool>());
        else if(tag == "image-shader")
            m_imageShader = node->value<std::string>();
    }
}

void UIWidget::setImageSource(const std::string& source)
{
    // An empty source removes the image. autoSizeToImage then does nothing, so the widget keeps
    // its size.
    m_imageTexture = source.empty() ? nullptr : g_textures.getTexture(source);
    autoSizeToImage();
    // The new texture may have another size while the screen rect stays the same, so the cached
    // coordinates cannot be kept.
    m_imageGeometryDirty = true;
}

void UIWidget::setImageSourceBase64(const std::string& data)
{
    // The old image goes first, so data that is empty, malformed or fails to load leaves the
    // widget without an image.
    m_imageTexture = nullptr;
    m_imageGeometryDirty = true;
    // Padded base64 comes in groups of four characters, so a text of 10 characters is turned away
    // before decoding.
    if(data.empty() || data.size() % 4 != 0)
        return;

    std::istringstream stream(g_crypt.base64Decode(data));
    try {
        m_imageTexture = g_textures.loadTexture(stream);
    } catch(const std::exception&) {
        // A failed load is not reported or passed on; the widget just draws no image.
        m_imageTexture = nullptr;
    }
    autoSizeToImage();
}

void UIWidget::setQRCode(const std::string& code, int border)
{
    const ImagePtr image = Image::fromQRCode(code, border);
    // A text that cannot be encoded removes the current image, and the size of the widget is left
    // alone.
    if(!image) {
        m_imageTexture = nullptr;
        UI_TRACE_ERROR(stdext::format("unable to make a QR code of a text of %d bytes", code.size()));
    } else {
        m_imageTexture = TexturePtr(new Texture(image, false));
        m_imageTexture->setAtlasCacheable(false);
        autoSizeToImage();
    }
    m_imageGeometryDirty = true;
}

// Fills in only the missing dimensions unless auto-resize is on, which takes both from the
// texture. A 0 x 40 widget with a 64 x 32 texture becomes 64 x 40, or 64 x 32 with auto-resize.
// The top left corner stays where it is.
void UIWidget::autoSizeToImage()
{
    if(!m_imageTexture)
        return;
    const bool validWidth = m_rect.width() > 0, validHeight = m_rect.height() > 0;
    if(validWidth && validHeight && !m_imageAutoResize)
        return;
    const int width = !validWidth || m_imageAutoResize ? m_imageTexture->getWidth() : m_rect.width();
    const int height = !validHeight || m_imageAutoResize ? m_imageTexture->getHeight() : m_rect.height();
    setRect(Rect(m_rect.topLeft(), width, height));
}

// The sides are numbered 0 top, 1 right, 2 bottom and 3 left, the order in which drawImage reads
// them.
void UIWidget::setImageBorderSide(size_t side, int border)
{
    m_imageBorder[side] = border;
    // Even a border of 0 switches to nine slices, which drawImage prefers over fixed ratio and
    // repeat.
    m_imageBordered = true;
    m_imageGeometryDirty = true;
}

void UIWidget::setImageBorder(int border)
{
    m_imageBorder.fill(border);
    m_imageBordered = true;
    m_imageGeometryDirty = true;
}

void UIWidget::setTextShader(const std::string& shader)
{
    m_textShader = shader;
    updateText();
}

void UIWidget::drawImage(const Rect& screenRect)
{
    // Leaves the dirty mark alone, so a skipped draw does not lose a pending rebuild.
    if(!m_imageTexture || !screenRect.isValid() || !currentDrawQueue)
        return;

    if(screenRect != m_imageCachedRect || m_imageGeometryDirty) {
        m_imageCoords.clear();
        m_imageCachedRect = screenRect;
        m_imageGeometryDirty = false;

        // A valid image rect is placed relative to the widget: one at (5, 5) sized 20 x 20, in a
        // widget at (100, 50), lands at (105, 55). Without a valid size, its top left corner only
        // shifts the full screen rect.
        const Rect drawRect = m_imageRect.isValid() ? m_imageRect.translated(screenRect.topLeft())
                                                    : screenRect.translated(m_imageRect.topLeft());
        const Rect clip = m_imageClip.isValid() ? m_imageClip : Rect(Point(0, 0), m_imageTexture->getSize());

        // The first mode that applies wins. The fixed ratio mode crops from the full texture and
        // does not use the clip.
        if(m_imageBordered)
            addNineSlices(m_imageCoords, clip, drawRect, m_imageBorder[0], m_imageBorder[1], m_imageBorder[2],
                          m_imageBorder[3]);
        else if(m_imageFixedRatio)
            m_imageCoords.addRect(drawRect, fixedRatioCrop(m_imageTexture->getSize(), drawRect.width(), drawRect.height()));
        else if(m_imageRepeated)
            m_imageCoords.addImageRects(drawRect, clip);
        else
            m_imageCoords.addRect(drawRect, clip);
    }

    // Set on each draw and not only on a rebuild, so a changed smooth flag needs no dirty mark.
    m_imageTexture->setSmooth(m_imageSmooth);

    if(!m_imageShader.empty())
        currentDrawQueue->items.push_back(
            std::make_unique<DrawQueueItemImageWithShader>(m_imageCoords, m_imageTexture, m_imageColor, m_imageShader));
    else
        currentDrawQueue->addTextureCoords(m_imageCoords, m_imageTexture, m_imageColor);
}
