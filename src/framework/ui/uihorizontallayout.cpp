/*
 * Lines children up along the x axis through placeInLine, walking from the right when align-right
 * is set.
 */
#include "uihorizontallayout.h"
#include "uiwidget.h"

#include <framework/markup/vkmlnode.h>

void UIHorizontalLayout::applyStyle(const VKMLNodePtr& styleNode)
{
    // The base reads the tags shared by box layouts, which would otherwise have no effect here.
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
    return placeInLine(false, m_alignRight, "UIHorizontalLayout::internalUpdate");
}
