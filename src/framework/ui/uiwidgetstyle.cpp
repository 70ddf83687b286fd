/*
 * Applies style nodes to a widget and keeps the resulting style in m_style. The set and merge
 * methods run the node through applyStyle first, then store or merge it, and end with updateStyle.
 * The first style that applies without an error may also give the widget the focus, as its
 * parent's policy decides.
 */
#include "uiwidget.h"
#include "uimanager.h"
#include "uistylescript.h"
#include "uitrace.h"

#include <framework/lua/luainterface.h>
#include <framework/markup/vkmlnode.h>
#include <framework/stdext/format.h>

void UIWidget::applyStyle(const VKMLNodePtr& styleNode)
{
    if(m_destroyed || !styleNode->hasChildren())
        return;

    // A stdext exception from the steps below is logged and goes no further, so the flag is still
    // cleared after the catch.
    m_loadingStyle = true;
    try {
        evaluateStyleExpressions(styleNode);
        onStyleApply(styleNode->tag(), styleNode);
        callStyleApplyField(*this, styleNode);
        if(m_firstOnStyle)
            firstStyleFocus();
        m_firstOnStyle = false;
    } catch(const stdext::exception& e) {
        UI_TRACE_ERROR(stdext::format("failed to apply style to widget '%s': %s", m_id, e.what()));
    }
    m_loadingStyle = false;
}

void UIWidget::firstStyleFocus()
{
    if(!m_focusable || !m_visible || !m_enabled || !m_parent)
        return;
    const Fw::AutoFocusPolicy policy = m_parent->getAutoFocusPolicy();
    // AutoFocusFirst gives way to a sibling that already has the focus; AutoFocusLast does not.
    if((policy == Fw::AutoFocusFirst && !m_parent->getFocusedChild()) || policy == Fw::AutoFocusLast)
        focus();
}

void UIWidget::setStyle(const std::string& styleName)
{
    const VKMLNodePtr styleNode = g_ui.getStyle(styleName);
    if(!styleNode) {
        UI_TRACE_ERROR(stdext::format("unable to retrieve style '%s': not a defined style", styleName));
        return;
    }
    // Storing a clone keeps later merges into m_style away from the node g_ui returned.
    const VKMLNodePtr style = styleNode->clone();
    applyStyle(style);
    m_style = style;
    updateStyle();
}

void UIWidget::setStyleFromNode(const VKMLNodePtr& styleNode)
{
    applyStyle(styleNode);
    m_style = styleNode;
    updateStyle();
}

void UIWidget::mergeStyle(const VKMLNodePtr& styleNode)
{
    applyStyle(styleNode);
    if(!m_style) {
        // A widget without a style takes the merged node as its style.
        m_style = styleNode->clone();
    } else {
        // A node read from a document keeps its tag; it is merged as a copy.
        if(m_style->isLocked() && m_style->tag() != styleNode->tag())
            m_style = m_style->clone();
        // Saved and put back around the merge, so getStyleName still gives the old name
        // afterwards.
        const std::string name = m_style->tag();
        const std::string source = m_style->source();
        m_style->merge(styleNode);
        m_style->setTag(name);
        m_style->setSource(source);
    }
    updateStyle();
}

std::string UIWidget::getStyleName() const
{
    return m_style ? m_style->tag() : std::string();
}
