#pragma once

#include "uiboxlayout.h"

// Children side by side from left to right, or from the right.
class UIHorizontalLayout : public UIBoxLayout
{
public:
    explicit UIHorizontalLayout(UIWidgetPtr parentWidget) : UIBoxLayout(std::move(parentWidget)) {}

    static UIHorizontalLayoutPtr create(const UIWidgetPtr& parentWidget)
    {
        return stdext::make_shared_object<UIHorizontalLayout>(parentWidget);
    }

    void applyStyle(const VKMLNodePtr& styleNode) override;
    bool isUIHorizontalLayout() const override { return true; }

    void setAlignRight(bool alignRight);

protected:
    bool internalUpdate() override;

    bool m_alignRight = false;
};
