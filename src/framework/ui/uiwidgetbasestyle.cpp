/*
 * Turns the children of a style node into setter calls on a widget, and queues the widget's
 * background, border and icon for drawing. applyBaseStyle looks up each child's tag in a table of
 * readers; a layout tag goes on to applyLayoutStyle, and tags starting with "anchors." go to
 * applyAnchorStyle, which needs a parent with an anchor layout. The setters store state such as
 * m_iconClip, m_borderWidth and m_borderColor, which the draw methods read later. Those methods
 * add rects to currentDrawQueue and do nothing while it is null. Sides are handled in the order
 * top, right, bottom, left.
 */
#include "uiwidget.h"
#include "uianchorlayout.h"
#include "uigridlayout.h"
#include "uihorizontallayout.h"
#include "uistylescript.h"
#include "uiverticallayout.h"

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/texturemanager.h>
#include <framework/markup/vkmlexception.h>
#include <framework/markup/vkmlnode.h>
#include <framework/stdext/string.h>

#include <functional>
#include <unordered_map>

namespace {

// Pieces of a value split at every single space, each read as an int.
std::vector<int> intPieces(const std::vector<std::string>& pieces)
{
    std::vector<int> values;
    for(const std::string& piece : pieces)
        values.push_back(stdext::safe_cast<int>(piece));
    return values;
}

// Reads "a", "a b", "a b c" or "a b c d" into the four sides top, right, bottom, left.
// With four pieces each one is read just before its side is written.
void applySides(const std::string& text, const std::array<std::function<void(int)>, 4>& setSide)
{
    const std::vector<std::string> pieces = stdext::split(text, " ");
    // The number of pieces picks the case. Any count outside one to four leaves all sides as they
    // were, without an error.
    switch(pieces.size()) {
    case 1: {
        const int a = stdext::safe_cast<int>(pieces[0]);
        for(const auto& set : setSide)
            set(a);
        break;
    }
    case 2: {
        // Both pieces are converted before the first setter runs. "4 8" gives top and bottom 4,
        // right and left 8.
        const std::vector<int> v = intPieces(pieces);
        setSide[0](v[0]);
        setSide[1](v[1]);
        setSide[2](v[0]);
        setSide[3](v[1]);
        break;
    }
    case 3: {
        // The middle piece serves both right and left: "1 2 3" gives top 1, right 2, bottom 3,
        // left 2.
        const std::vector<int> v = intPieces(pieces);
        setSide[0](v[0]);
        setSide[1](v[1]);
        setSide[2](v[2]);
        setSide[3](v[1]);
        break;
    }
    case 4:
        for(size_t i = 0; i < 4; ++i)
            setSide[i](stdext::safe_cast<int>(pieces[i]));
        break;
    default:
        break;
    }
}

// Centres on one axis: the first coordinate of r against the span [first, last].
int centred(int first, int last, int rFirst, int rLast)
{
    // Takes the middle of the span and steps back half of r's extent. For a span from 100 to 199
    // and r from 0 to 15 this is 149 - 7 = 142, so the moved r covers 142 to 157. Both divisions
    // drop the remainder, so the result can be half a unit away from the exact middle.
    return (first + last) / 2 - (rLast - rFirst) / 2;
}

// Places r (its size kept) inside bounds by the alignment; other values leave it.
Rect alignedIn(Rect r, const Rect& bounds, Fw::AlignmentFlag align)
{
    // Only r's extent enters these two values, not its position, so they hold wherever r starts.
    // The four corner cases do not use them.
    const int cx = centred(bounds.left(), bounds.right(), r.left(), r.right());
    const int cy = centred(bounds.top(), bounds.bottom(), r.top(), r.bottom());
    switch(align) {
    case Fw::AlignTopLeft: r.moveTopLeft(bounds.topLeft()); break;
    case Fw::AlignTopRight: r.moveTopRight(bounds.topRight()); break;
    case Fw::AlignBottomLeft: r.moveBottomLeft(bounds.bottomLeft()); break;
    case Fw::AlignBottomRight: r.moveBottomRight(bounds.bottomRight()); break;
    case Fw::AlignTopCenter: r.moveTo(cx, bounds.top()); break;
    // Passing r's current top through moveTo changes x alone; moveBottom then lines up the lower
    // edge. AlignRightCenter does the same with the axes swapped.
    case Fw::AlignBottomCenter: r.moveTo(cx, r.top()); r.moveBottom(bounds.bottom()); break;
    case Fw::AlignLeftCenter: r.moveTo(bounds.left(), cy); break;
    case Fw::AlignRightCenter: r.moveTo(r.left(), cy); r.moveRight(bounds.right()); break;
    case Fw::AlignCenter: r.moveTo(cx, cy); break;
    default: break;
    }
    return r;
}

} // namespace

// Applies the child nodes in the order the style node gives them, so a later tag overrides an
// earlier one. "margin: 5" followed by "margin-left: 10" ends with a left margin of 10; in the
// reverse order it ends with 5. Script fields are handled before any of these tags.
void UIWidget::applyBaseStyle(const VKMLNodePtr& styleNode)
{
    applyStyleScriptFields(*this, styleNode, m_firstOnStyle);

    using Reader = std::function<void(UIWidget&, const VKMLNodePtr&)>;
    // The table is built on the first call and then shared by all widgets. That is why the readers
    // capture nothing and take the widget and node as arguments. Because they are defined inside a
    // member function, they may also write members such as m_autoDraw directly.
    static const std::unordered_map<std::string, Reader> readers = [] {
        std::unordered_map<std::string, Reader> r;
        r["color"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setColor(n->value<Color>()); };
        r["x"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setX(n->value<int>()); };
        r["y"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setY(n->value<int>()); };
        r["pos"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setPosition(n->value<Point>()); };
        r["width"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setWidth(n->value<int>()); };
        r["height"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setHeight(n->value<int>()); };
        r["rect"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setRect(n->value<Rect>()); };
        r["size"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setSize(n->value<Size>()); };
        // Two tags share one reader, stored as two copies. The chained assignment holds a
        // reference to one element while the other is inserted, which works because unordered_map
        // keeps references to its elements valid when it rehashes.
        r["background"] = r["background-color"] = [](UIWidget& w, const VKMLNodePtr& n) {
            w.setBackgroundColor(n->value<Color>());
        };
        r["background-offset-x"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBackgroundOffsetX(n->value<int>()); };
        r["background-offset-y"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBackgroundOffsetY(n->value<int>()); };
        r["background-offset"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBackgroundOffset(n->value<Point>()); };
        r["background-width"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBackgroundWidth(n->value<int>()); };
        r["background-height"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBackgroundHeight(n->value<int>()); };
        r["background-size"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBackgroundSize(n->value<Size>()); };
        r["background-rect"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBackgroundRect(n->value<Rect>()); };
        // The path is resolved against the source of the style node, so a relative icon path
        // depends on where the style was written, not on the widget.
        r["icon"] = r["icon-source"] = [](UIWidget& w, const VKMLNodePtr& n) {
            w.setIcon(stdext::resolve_path(n->value<std::string>(), n->source()));
        };
        r["icon-color"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setIconColor(n->value<Color>()); };
        r["icon-offset-x"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setIconOffsetX(n->value<int>()); };
        r["icon-offset-y"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setIconOffsetY(n->value<int>()); };
        r["icon-offset"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setIconOffset(n->value<Point>()); };
        r["icon-width"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setIconWidth(n->value<int>()); };
        r["icon-height"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setIconHeight(n->value<int>()); };
        r["icon-size"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setIconSize(n->value<Size>()); };
        r["icon-rect"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setIconRect(n->value<Rect>()); };
        r["icon-clip"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setIconClip(n->value<Rect>()); };
        r["icon-align"] = [](UIWidget& w, const VKMLNodePtr& n) {
            w.setIconAlign(Fw::alignmentFromText(n->value<std::string>()));
        };
        r["opacity"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setOpacity(n->value<float>()); };
        r["rotation"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setRotation(n->value<float>()); };
        r["enabled"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setEnabled(n->value<bool>()); };
        r["visible"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setVisible(n->value<bool>()); };
        r["checked"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setChecked(n->value<bool>()); };
        r["draggable"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setDraggable(n->value<bool>()); };
        r["on"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setOn(n->value<bool>()); };
        r["focusable"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setFocusable(n->value<bool>()); };
        r["auto-draw"] = [](UIWidget& w, const VKMLNodePtr& n) { w.m_autoDraw = n->value<bool>(); };
        r["auto-focus"] = [](UIWidget& w, const VKMLNodePtr& n) {
            w.setAutoFocusPolicy(Fw::autoFocusPolicyFromText(n->value<std::string>()));
        };
        r["phantom"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setPhantom(n->value<bool>()); };
        r["fixed-size"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setFixedSize(n->value<bool>()); };
        r["clipping"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setClipping(n->value<bool>()); };
        // Shorthand for one width and one colour on all four sides, in that order. Any other
        // number of pieces throws before the widget is touched.
        r["border"] = [](UIWidget& w, const VKMLNodePtr& n) {
            const std::vector<std::string> pieces = stdext::split(n->value<std::string>(), " ");
            if(pieces.size() != 2)
                throw VKMLException(n.get(), "border param must have its width followed by its color");
            // The width is stored and the layout updated before the colour text is converted, so
            // the two halves are not applied as one unit.
            w.m_borderWidth.fill(stdext::safe_cast<int>(pieces[0]));
            w.updateLayout();
            w.setBorderColor(stdext::safe_cast<Color>(pieces[1]));
        };
        r["border-width"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBorderWidth(n->value<int>()); };
        r["border-width-top"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBorderWidthTop(n->value<int>()); };
        r["border-width-right"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBorderWidthRight(n->value<int>()); };
        r["border-width-bottom"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBorderWidthBottom(n->value<int>()); };
        r["border-width-left"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBorderWidthLeft(n->value<int>()); };
        r["border-color"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBorderColor(n->value<Color>()); };
        r["border-color-top"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBorderColorTop(n->value<Color>()); };
        r["border-color-right"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBorderColorRight(n->value<Color>()); };
        r["border-color-bottom"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBorderColorBottom(n->value<Color>()); };
        r["border-color-left"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setBorderColorLeft(n->value<Color>()); };
        r["margin-top"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setMarginTop(n->value<int>()); };
        r["margin-right"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setMarginRight(n->value<int>()); };
        r["margin-bottom"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setMarginBottom(n->value<int>()); };
        r["margin-left"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setMarginLeft(n->value<int>()); };
        // The inner lambdas hold w by reference, which works because applySides calls them before
        // it returns and keeps none of them. Each side goes through its own setter, just as with
        // the single-side tags.
        r["margin"] = [](UIWidget& w, const VKMLNodePtr& n) {
            applySides(n->value<std::string>(), {[&w](int v) { w.setMarginTop(v); }, [&w](int v) { w.setMarginRight(v); },
                                                 [&w](int v) { w.setMarginBottom(v); }, [&w](int v) { w.setMarginLeft(v); }});
        };
        r["allow-hover-state"] = [](UIWidget& w, const VKMLNodePtr& n) { w.m_allowHoverState = n->value<bool>(); };
        r["padding-top"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setPaddingTop(n->value<int>()); };
        r["padding-right"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setPaddingRight(n->value<int>()); };
        r["padding-bottom"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setPaddingBottom(n->value<int>()); };
        r["padding-left"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setPaddingLeft(n->value<int>()); };
        r["padding"] = [](UIWidget& w, const VKMLNodePtr& n) {
            applySides(n->value<std::string>(), {[&w](int v) { w.setPaddingTop(v); }, [&w](int v) { w.setPaddingRight(v); },
                                                 [&w](int v) { w.setPaddingBottom(v); }, [&w](int v) { w.setPaddingLeft(v); }});
        };
        r["layout"] = [](UIWidget& w, const VKMLNodePtr& n) { w.applyLayoutStyle(n); };
        r["cursor"] = [](UIWidget& w, const VKMLNodePtr& n) { w.setCursor(n->value<std::string>()); };
        // Overrides the flag that setCursor derives from the cursor name. Since tags apply in
        // order, a later cursor tag with a different name sets the flag again.
        r["change-cursor-image"] = [](UIWidget& w, const VKMLNodePtr& n) { w.m_cursorSet = n->value<bool>(); };
        return r;
    }();

    for(const VKMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        // The exact tag is tried before the prefix. A tag that matches neither is skipped without
        // an error, which matters because onStyleApply passes this same node to the image and text
        // styles and reads "id" itself.
        if(const auto it = readers.find(tag); it != readers.end())
            it->second(*this, node);
        else if(stdext::starts_with(tag, "anchors."))
            applyAnchorStyle(node);
    }
}

// The layout type can be the node's own value or a "type" child; the node's value wins when both
// are given. An unknown type throws before setLayout is reached, so the widget keeps the layout it
// had.
void UIWidget::applyLayoutStyle(const VKMLNodePtr& node)
{
    std::string type = node->value<std::string>();
    if(type.empty())
        type = node->valueAt<std::string>("type", std::string());

    if(!type.empty()) {
        UILayoutPtr layout;
        if(type == "horizontalBox")
            layout = stdext::make_shared_object<UIHorizontalLayout>(self());
        else if(type == "verticalBox")
            layout = stdext::make_shared_object<UIVerticalLayout>(self());
        else if(type == "grid")
            layout = stdext::make_shared_object<UIGridLayout>(self());
        else if(type == "anchor")
            layout = stdext::make_shared_object<UIAnchorLayout>(self());
        else
            throw VKMLException(node.get(), "cannot determine layout type");
        // Must come before the applyStyle call below, so that children given together with a type
        // tune the new layout and not the one it replaces.
        setLayout(layout);
    }

    // Without a type the children tune the layout the widget already has; with none there is nothing to tune.
    if(node->hasChildren() && m_layout)
        m_layout->applyStyle(node);
}

// Handles tags such as "anchors.left" with a value such as "parent.right": the tag names this
// widget's edge, the value names the target and the target's edge. The parent and its layout are
// checked before any of the text is read.
void UIWidget::applyAnchorStyle(const VKMLNodePtr& node)
{
    if(!m_parent) {
        // A missing parent is an error only while m_firstOnStyle is set. A style applied later to
        // a widget without a parent just skips its anchors.
        if(m_firstOnStyle)
            throw VKMLException(node.get(), "cannot create anchor, there is no parent widget!");
        return;
    }
    if(!getAnchoredLayout())
        throw VKMLException(node.get(), "cannot create anchor, the parent widget doesn't use anchor layout!");

    // The prefix "anchors." is 8 characters long, so "anchors.top" leaves "top". The caller has to
    // check the prefix first, since substr throws when the tag is shorter than that.
    const std::string what = node->tag().substr(8);
    const std::string value = node->value<std::string>();
    // "fill" and "centerIn" take the whole value as their target, with no edge part, so they are
    // handled before the edge lookup and the split at the dot.
    if(what == "fill") {
        fill(value);
        return;
    }
    if(what == "centerIn") {
        centerIn(value);
        return;
    }

    const Fw::AnchorEdge anchoredEdge = Fw::anchorEdgeFromText(what);
    // This test has to precede the split: "none" contains no dot and would be rejected below as an
    // invalid description.
    if(value == "none") {
        removeAnchor(anchoredEdge);
        return;
    }
    // Exactly one dot is accepted. "parent.right" gives the target "parent" and the edge "right",
    // while a target name that itself contains a dot yields too many pieces and throws.
    const std::vector<std::string> target = stdext::split(value, ".");
    if(target.size() != 2)
        throw VKMLException(node.get(), "invalid anchor description");
    if(anchoredEdge == Fw::AnchorNone)
        throw VKMLException(node.get(), "invalid anchor edge");
    const Fw::AnchorEdge hookedEdge = Fw::anchorEdgeFromText(target[1]);
    if(hookedEdge == Fw::AnchorNone)
        throw VKMLException(node.get(), "invalid anchor target edge");
    // Both edges have been checked by now, so a bad description throws without adding an anchor.
    addAnchor(anchoredEdge, target[0], hookedEdge);
}

// An empty name drops the texture and the path but leaves m_iconClip alone; drawIcon then skips
// the icon because the texture is null.
void UIWidget::setIcon(const std::string& iconFile)
{
    if(iconFile.empty()) {
        m_iconTexture = nullptr;
        m_iconPath.clear();
    } else {
        m_iconTexture = g_textures.getTexture(iconFile);
        m_iconPath = iconFile;
    }
    // With no valid clip the whole texture is used. A clip that is already valid is kept, so an
    // icon-clip tag takes effect whether it comes before or after the icon tag.
    if(m_iconTexture && !m_iconClip.isValid())
        m_iconClip = Rect(0, 0, m_iconTexture->getWidth(), m_iconTexture->getHeight());
}

// Overwrites all four sides, including widths set one by one earlier. To make one side differ, set
// that side afterwards.
void UIWidget::setBorderWidth(int width)
{
    m_borderWidth.fill(width);
    updateLayout();
}

// Fills all four entries. drawBorder reads them by index, 0 to 3 for top, right, bottom and left,
// matching the order of m_borderWidth.
void UIWidget::setBorderColor(const Color& color)
{
    m_borderColor.fill(color);
    updateLayout();
}

// m_backgroundRect is relative to screenRect: its top left is an offset, and its extent replaces
// the widget's only if the rect is valid. With screenRect starting at 50 and a background rect
// from 5 to 24, the fill covers 55 to 74. Otherwise the fill keeps the extent of screenRect and is
// only shifted.
void UIWidget::drawBackground(const Rect& screenRect)
{
    if(m_backgroundColor.a <= 0.0f || !currentDrawQueue)
        return;
    Rect drawn = screenRect.translated(m_backgroundRect.topLeft());
    if(m_backgroundRect.isValid())
        drawn.setCoords(drawn.left(), drawn.top(), drawn.left() + (m_backgroundRect.right() - m_backgroundRect.left()),
                        drawn.top() + (m_backgroundRect.bottom() - m_backgroundRect.top()));
    currentDrawQueue->addFilledRect(drawn, m_backgroundColor);
}

// The sides lie inside screenRect, so a border never extends the widget outwards. Where two sides
// share a corner, both rects cover it and the side queued later comes second: right after top,
// bottom after right, and left after both top and bottom.
void UIWidget::drawBorder(const Rect& screenRect)
{
    if(!currentDrawQueue)
        return;
    const int x1 = screenRect.left(), y1 = screenRect.top(), x2 = screenRect.right(), y2 = screenRect.bottom();
    // The edges are inclusive, hence the - 1 and + 1 in the calls below. With y1 = 10 and a top
    // width of 3 the rect covers rows 10 to 12; with x2 = 99 and a right width of 2 it covers
    // columns 98 and 99.
    auto side = [](int left, int top, int right, int bottom) {
        Rect r;
        r.setCoords(left, top, right, bottom);
        return r;
    };
    const auto& [top, right, bottom, left] = m_borderWidth;
    if(top > 0)
        currentDrawQueue->addFilledRect(side(x1, y1, x2, y1 + top - 1), m_borderColor[0]);
    if(right > 0)
        currentDrawQueue->addFilledRect(side(x2 - right + 1, y1, x2, y2), m_borderColor[1]);
    if(bottom > 0)
        currentDrawQueue->addFilledRect(side(x1, y2 - bottom + 1, x2, y2), m_borderColor[2]);
    if(left > 0)
        currentDrawQueue->addFilledRect(side(x1, y1, x1 + left - 1, y2), m_borderColor[3]);
}

void UIWidget::drawIcon(const Rect& screenRect)
{
    if(!m_iconTexture || !currentDrawQueue)
        return;
    Rect drawn;
    // A valid m_iconRect is relative to the widget's top left and fixes both place and size, so
    // m_iconAlign is not consulted.
    if(m_iconRect.isValid()) {
        drawn = m_iconRect.translated(screenRect.topLeft());
    } else {
        // Otherwise the icon takes the size of the clip, starts at the origin and is moved into
        // place. AlignNone means centred here and needs its own branch, because alignedIn would
        // leave the rect at the origin.
        drawn = Rect(Point(0, 0), m_iconClip.size());
        if(m_iconAlign == Fw::AlignNone)
            drawn.moveTo(centred(screenRect.left(), screenRect.right(), m_iconClip.left(), m_iconClip.right()),
                         centred(screenRect.top(), screenRect.bottom(), m_iconClip.top(), m_iconClip.bottom()));
        else
            drawn = alignedIn(drawn, screenRect, m_iconAlign);
    }
    // Applied last, so the offset shifts the icon in either case, whether placed by rect or by
    // alignment.
    drawn.translate(m_iconOffset);
    currentDrawQueue->addTexturedRect(drawn, m_iconTexture, m_iconClip, m_iconColor);
}
