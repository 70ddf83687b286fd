#include "uiverticallayout.h"
#include "uiwidget.h"

#include <framework/markup/vkmlnode.h>

#include <algorithm>

void UIVerticalLayout::applyStyle(const VKMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for(const VKMLNodePtr& node : styleNode->children())
        if(node->tag() == "align-bottom")
            setAlignBottom(node->value<bool>());
}

void UIVerticalLayout::setAlignBottom(bool alignBottom)
{
    m_alignBottom = alignBottom;
    update();
}

bool UIVerticalLayout::internalUpdate()
{
    const UIWidgetPtr parent = getParentWidget();
    if(!parent)
        return false;

    UIWidgetList children = parent->getChildren();
    if(m_alignBottom)
        std::reverse(children.begin(), children.end());

    const Rect& parentRect = parent->getRect();
    const int pL = parentRect.left() + parent->getPaddingLeft();
    const int pT = parentRect.top() + parent->getPaddingTop();
    const int pR = parentRect.right() - parent->getPaddingRight();
    const int pB = parentRect.bottom() - parent->getPaddingBottom();
    const Point& offset = parent->getVirtualOffset();

    int pos = m_alignBottom ? pB : pT;
    // The content's height, children with their margins and the spacing between them, in either direction.
    int extent = 0;
    bool changed = false;

    for(const UIWidgetPtr& child : children) {
        if(!child->isExplicitlyVisible())
            continue;

        const int h = child->getHeight();
        int width = child->getWidth();
        pos += m_alignBottom ? -(h + child->getMarginBottom()) : child->getMarginTop();

        int x;
        if(child->isFixedSize()) {
            if(child->getTextAlign() & Fw::AlignLeft)
                x = pL + child->getMarginLeft();
            else
                x = std::max(pL, pL + (pR - pL - (width - 1) - child->getMarginLeft() - child->getMarginRight()) / 2);
        } else {
            width = (pR - pL + 1) - child->getMarginLeft() - child->getMarginRight();
            x = pL + (child->getMarginLeft() + child->getMarginRight()) / 2;
        }

        const Rect rect(x - offset.x, pos - offset.y, width, h);
        if(child->setRect(rect))
            changed = true;

        pos += (m_alignBottom ? -child->getMarginTop() : child->getHeight() + child->getMarginBottom()) + m_spacing;
        extent += child->getMarginTop() + h + child->getMarginBottom() + m_spacing;
    }

    if(m_fitChildren)
        fitParentLater(extent + parent->getPaddingTop() + parent->getPaddingBottom() - m_spacing, true,
                       "UIVerticalLayout::internalUpdate");
    return changed;
}
