#include "uihorizontallayout.h"
#include "uiwidget.h"

#include <framework/markup/vkmlnode.h>

#include <algorithm>

void UIHorizontalLayout::applyStyle(const VKMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for(const VKMLNodePtr& node : styleNode->children())
        if(node->tag() == "align-right")
            setAlignRight(node->value<bool>());
}

void UIHorizontalLayout::setAlignRight(bool alignRight)
{
    m_alignRight = alignRight;
    update();
}

bool UIHorizontalLayout::internalUpdate()
{
    const UIWidgetPtr parent = getParentWidget();
    if(!parent)
        return false;

    UIWidgetList children = parent->getChildren();
    if(m_alignRight)
        std::reverse(children.begin(), children.end());

    const Rect& parentRect = parent->getRect();
    const int pL = parentRect.left() + parent->getPaddingLeft();
    const int pT = parentRect.top() + parent->getPaddingTop();
    const int pR = parentRect.right() - parent->getPaddingRight();
    const int pB = parentRect.bottom() - parent->getPaddingBottom();
    const Point& offset = parent->getVirtualOffset();

    int pos = m_alignRight ? pR : pL;
    // The content's width, children with their margins and the spacing between them, in either direction.
    int extent = 0;
    bool changed = false;

    for(const UIWidgetPtr& child : children) {
        if(!child->isExplicitlyVisible())
            continue;

        const int w = child->getWidth();
        int height = child->getHeight();
        pos += m_alignRight ? -(w + child->getMarginRight()) : child->getMarginLeft();

        int y;
        if(child->isFixedSize()) {
            const int align = child->getTextAlign();
            if(align & Fw::AlignTop)
                y = pT + child->getMarginTop();
            else if(align & Fw::AlignBottom)
                y = std::max(pT, pB - height - child->getMarginBottom());
            else
                y = std::max(pT, pT + (pB - pT - (height - 1) - child->getMarginTop() - child->getMarginBottom()) / 2);
        } else {
            height = (pB - pT + 1) - child->getMarginTop() - child->getMarginBottom();
            y = pT + (child->getMarginTop() + child->getMarginBottom()) / 2;
        }

        const Rect rect(pos - offset.x, y - offset.y, w, height);
        if(child->setRect(rect))
            changed = true;

        pos += (m_alignRight ? -child->getMarginLeft() : child->getWidth() + child->getMarginRight()) + m_spacing;
        extent += child->getMarginLeft() + w + child->getMarginRight() + m_spacing;
    }

    if(m_fitChildren)
        fitParentLater(extent + parent->getPaddingLeft() + parent->getPaddingRight() - m_spacing, false,
                       "UIHorizontalLayout::internalUpdate");
    return changed;
}
