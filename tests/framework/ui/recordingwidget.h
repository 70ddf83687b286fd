/*
 * Provides a widget that logs its style and visibility callbacks, so tests can check their order
 * across several widgets.
 */
#pragma once

#include <framework/lua/luainterface.h>
#include <framework/ui/uiwidget.h>

#include <string>
#include <vector>

// Writes each style application and visibility change into a shared journal as "id:event".
class RecordingWidget : public UIWidget
{
public:
    explicit RecordingWidget(std::vector<std::string>& journal) : m_journal(journal)
    {
        // A static initializer runs once, so the class is registered with Lua by the first
        // instance only.
        static const bool bound = [] {
            luabinder::registerClass<RecordingWidget, UIWidget>();
            return true;
        }();
        (void)bound;
    }

    void onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode) override
    {
        // Written before the base call, so anything that call triggers is logged after it.
        m_journal.push_back(getId() + ":style");
        UIWidget::onStyleApply(styleName, styleNode);
    }
    void onVisibilityChange(bool visible) override
    {
        m_journal.push_back(getId() + (visible ? ":shown" : ":hidden"));
        UIWidget::onVisibilityChange(visible);
    }

private:
    // Held by reference: the journal must outlive the widget.
    std::vector<std::string>& m_journal;
};
