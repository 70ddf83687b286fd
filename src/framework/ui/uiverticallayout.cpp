/*
 * Feeds the stacking direction, read from the align-bottom style tag or set directly, to the
 * shared placeInLine; a change of direction calls update at once.
 */
#include "uiverticallayout.h"
#include "uiwidget.h"

#include <framework/markup/vkmlnode.h>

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
    return placeInLine(true, m_alignBottom, "UIVerticalLayout::internalUpdate");
}
