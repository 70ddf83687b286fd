/*
 * Adds one flag, the stacking direction, to UIBoxLayout and overrides the style and update hooks
 * to use it.
 */
#pragma once

#include "uiboxlayout.h"

// Children stacked from top to bottom, or from the bottom up.
class UIVerticalLayout : public UIBoxLayout
{
public:
    explicit UIVerticalLayout(UIWidgetPtr parentWidget) : UIBoxLayout(std::move(parentWidget)) {}

    static UIVerticalLayoutPtr create(const UIWidgetPtr& parentWidget)
    {
        return stdext::make_shared_object<UIVerticalLayout>(parentWidget);
    }

    void applyStyle(const VKMLNodePtr& styleNode) override;
    bool isUIVerticalLayout() const override { return true; }

    void setAlignBottom(bool alignBottom);
    bool isAlignBottom() const { return m_alignBottom; }

protected:
    bool internalUpdate() override;

    // Change it through setAlignBottom, which also calls update; a bare write moves no children by
    // itself.
    bool m_alignBottom = false;
};
