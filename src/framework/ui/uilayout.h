#pragma once

#include "declarations.h"

#include <framework/lua/luaobject.h>
#include <framework/markup/declarations.h>

// Base of every layout: it places the children of its parent widget.
class UILayout : public LuaObject
{
public:
    explicit UILayout(UIWidgetPtr parentWidget);
    ~UILayout() override = default;

    virtual void applyStyle(const VKMLNodePtr& /*styleNode*/) {}
    virtual void addWidget(const UIWidgetPtr& /*widget*/) {}
    virtual void removeWidget(const UIWidgetPtr& /*widget*/) {}
    virtual bool isUIAnchorLayout() const { return false; }
    virtual bool isUIBoxLayout() const { return false; }
    virtual bool isUIHorizontalLayout() const { return false; }
    virtual bool isUIVerticalLayout() const { return false; }
    virtual bool isUIGridLayout() const { return false; }

    void update();
    void updateLater();
    void disableUpdates() { ++m_updateDisabled; }
    void enableUpdates();
    bool isUpdateDisabled() const { return m_updateDisabled > 0; }
    bool isUpdating() const { return m_updating; }
    void setParent(UIWidgetPtr parentWidget) { m_parentWidget = std::move(parentWidget); }
    UIWidgetPtr getParentWidget() const { return m_parentWidget; }

protected:
    // Places the children; true when a child's rect changed.
    virtual bool internalUpdate() { return false; }
    // Gives the parent the height (vertical) or width (horizontal) `extent` when the dispatcher runs,
    // unless it has that size now.
    void fitParentLater(int extent, bool vertical, const char* traceName);

    int m_updateDisabled = 0;
    bool m_updating = false;
    bool m_updateScheduled = false;
    UIWidgetPtr m_parentWidget;
};
