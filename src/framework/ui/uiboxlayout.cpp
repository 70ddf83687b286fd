/*
 * Lines children up one after another along one axis, for subclasses that choose the axis and the
 * direction. placeInLine moves a position through the parent's content box, sets each visible
 * child there, and aligns, centres or stretches it across the line. The setters store a value and
 * call update, so a style with both tags asks for two passes. Fitting the parent to its children
 * is handed to the dispatcher and happens after the pass.
 */
#include "uiboxlayout.h"
#include "uiwidget.h"

#include <framework/markup/vkmlnode.h>

#include <algorithm>

void UIBoxLayout::applyStyle(const VKMLNodePtr& styleNode)
{
    // Other tags are passed over, which lets a subclass read its own from the same node.
    for(const VKMLNodePtr& node : styleNode->children()) {
        if(node->tag() == "spacing")
            setSpacing(node->value<int>());
        else if(node->tag() == "fit-children")
            setFitChildren(node->value<bool>());
    }
}

void UIBoxLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    update();
}

void UIBoxLayout::setFitChildren(bool fitChildren)
{
    m_fitChildren = fitChildren;
    update();
}

namespace {

// One axis of a child: its size and the margins before and after it.
struct Extent
{
    int size, before, after;
};

} // namespace

bool UIBoxLayout::placeInLine(bool vertical, bool reversed, const char* traceName)
{
    const UIWidgetPtr parent = getParentWidget();
    if(!parent)
        return false;

    // This is a copy, so reversing it leaves the parent's own order alone, and the walk holds even
    // if placing a child changes the parent's list.
    UIWidgetList children = parent->getChildren();
    if(reversed)
        std::reverse(children.begin(), children.end());

    // The content box along the line (main) and across it (cross).
    const Rect& rect = parent->getRect();
    // The right and bottom bounds are inclusive: they name the last pixel inside the padding.
    const int pL = rect.left() + parent->getPaddingLeft(), pR = rect.right() - parent->getPaddingRight();
    const int pT = rect.top() + parent->getPaddingTop(), pB = rect.bottom() - parent->getPaddingBottom();
    const int mainStart = vertical ? pT : pL, mainEnd = vertical ? pB : pR;
    const int crossStart = vertical ? pL : pT, crossEnd = vertical ? pR : pB;
    const Point& offset = parent->getVirtualOffset();
    // Fixed-size children keep their cross size; these alignment bits put them at a side, others are centred.
    const int leadingAlign = vertical ? Fw::AlignLeft : Fw::AlignTop;
    const int trailingAlign = vertical ? Fw::AlignNone : Fw::AlignBottom;

    int pos = reversed ? mainEnd : mainStart;
    // The content along the line: children with their margins and the spacing between them, in either direction.
    int extent = 0;
    bool changed = false;

    for(const UIWidgetPtr& child : children) {
        // A hidden child takes no room, and no spacing is added for it.
        if(!child->isExplicitlyVisible())
            continue;

        const Extent main = vertical ? Extent{child->getHeight(), child->getMarginTop(), child->getMarginBottom()}
                                     : Extent{child->getWidth(), child->getMarginLeft(), child->getMarginRight()};
        Extent cross = vertical ? Extent{child->getWidth(), child->getMarginLeft(), child->getMarginRight()}
                                : Extent{child->getHeight(), child->getMarginTop(), child->getMarginBottom()};
        // A rect is built from its top left corner, so walking backwards has to step over the
        // child and its far margin before placing it, while walking forwards steps over the near
        // margin only.
        pos += reversed ? -(main.size + main.after) : main.before;

        int crossPos;
        // The lower bound of crossStart keeps a child larger than the box from starting before it.
        // Centring in 0..99 with size 20 and no margins gives (99 - 19) / 2 = 40, so the child
        // covers 40..59.
        if(child->isFixedSize()) {
            const int align = child->getTextAlign();
            if(align & leadingAlign)
                crossPos = crossStart + cross.before;
            else if(align & trailingAlign)
                crossPos = std::max(crossStart, crossEnd - cross.size - cross.after);
            else
                crossPos = std::max(crossStart,
                                    crossStart + (crossEnd - crossStart - (cross.size - 1) - cross.before - cross.after) / 2);
        } else {
            // Other children lose their own cross size and fill the box: 0..99 with margins of 5
            // and 5 gives a size of 90.
            cross.size = (crossEnd - crossStart + 1) - cross.before - cross.after;
            crossPos = crossStart + (cross.before + cross.after) / 2;
        }

        // The virtual offset is applied to the rect alone, so the position and the extent do not
        // depend on scrolling.
        const Rect childRect = vertical ? Rect(crossPos - offset.x, pos - offset.y, cross.size, main.size)
                                        : Rect(pos - offset.x, crossPos - offset.y, main.size, cross.size);
        if(child->setRect(childRect))
            changed = true;

        pos += (reversed ? -main.before : main.size + main.after) + m_spacing;
        extent += main.before + main.size + main.after + m_spacing;
    }

    if(m_fitChildren) {
        const int paddings = vertical ? parent->getPaddingTop() + parent->getPaddingBottom()
                                      : parent->getPaddingLeft() + parent->getPaddingRight();
        // Each visible child added one spacing, but there is none after the last. Two children of
        // 20 with spacing 5 add up to 50, and 45 plus the paddings is what the parent needs.
        fitParentLater(extent + paddings - m_spacing, vertical, traceName);
    }
    return changed;
}
