#pragma once

#include "uilayout.h"

// Base of the layouts that line the children up in one direction.
class UIBoxLayout : public UILayout
{
public:
    explicit UIBoxLayout(UIWidgetPtr parentWidget) : UILayout(std::move(parentWidget)) {}

    void applyStyle(const VKMLNodePtr& styleNode) override;
    void addWidget(const UIWidgetPtr& /*widget*/) override { update(); }
    void removeWidget(const UIWidgetPtr& /*widget*/) override { update(); }
    bool isUIBoxLayout() const override { return true; }

    void setSpacing(int spacing);
    void setFitChildren(bool fitChildren);

protected:
    // Lines the visible children up along one axis, from its end when reversed; true when a rect changed.
    bool placeInLine(bool vertical, bool reversed, const char* traceName);

    bool m_fitChildren = false;
    int m_spacing = 0;
};
