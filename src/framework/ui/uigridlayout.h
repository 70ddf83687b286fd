#pragma once

#include "uilayout.h"

// Children in a grid of equal cells. The placement of the children is not
// written yet: updates place nothing.
class UIGridLayout : public UILayout
{
public:
    explicit UIGridLayout(UIWidgetPtr parentWidget) : UILayout(std::move(parentWidget)) {}

    void addWidget(const UIWidgetPtr& /*widget*/) override { update(); }
    void removeWidget(const UIWidgetPtr& /*widget*/) override { update(); }
    bool isUIGridLayout() const override { return true; }
};
