#pragma once

#include "uiboxlayout.h"

// Children side by side from left to right.
class UIHorizontalLayout : public UIBoxLayout
{
public:
    explicit UIHorizontalLayout(UIWidgetPtr parentWidget) : UIBoxLayout(std::move(parentWidget)) {}

    bool isUIHorizontalLayout() const override { return true; }
};
