#include "uiboxlayout.h"
#include "uiwidget.h"

#include <framework/markup/vkmlnode.h>

void UIBoxLayout::applyStyle(const VKMLNodePtr& styleNode)
{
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
