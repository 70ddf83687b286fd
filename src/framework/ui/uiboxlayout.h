#pragma once

#include "uilayout.h"

// Base of the layouts that line the children up in one direction. The
// placement of the children is not written yet: updates place nothing.
class UIBoxLayout : public UILayout
{
public:
    explicit UIBoxLayout(UIWidgetPtr parentWidget) : UILayout(std::move(parentWidget)) {}

    void addWidget(const UIWidgetPtr& /*widget*/) override { update(); }
    void removeWidget(const UIWidgetPtr& /*widget*/) override { update(); }
    bool isUIBoxLayout() const override { return true; }
};
