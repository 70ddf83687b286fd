#pragma once

#include "uiboxlayout.h"

// Children stacked from top to bottom.
class UIVerticalLayout : public UIBoxLayout
{
public:
    explicit UIVerticalLayout(UIWidgetPtr parentWidget) : UIBoxLayout(std::move(parentWidget)) {}

    bool isUIVerticalLayout() const override { return true; }
};
