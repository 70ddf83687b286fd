#pragma once

#include <framework/ui/uiwidget.h>

class UIProgressRect;
using UIProgressRectPtr = stdext::shared_object_ptr<UIProgressRect>;

// A percentage as a clockwise sweep from twelve o'clock: the background colour
// covers the part of the padding rectangle the sweep has not reached yet.
class UIProgressRect : public UIWidget
{
public:
    ~UIProgressRect() override = default;

    static UIProgressRectPtr create() { return stdext::make_shared_object<UIProgressRect>(); }

    void drawSelf(Fw::DrawPane drawPane) override;

    // Limited to 0..100; NaN counts as 100.
    void setPercent(float percent);
    float getPercent() const { return m_percent; }

protected:
    void onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode) override;

private:
    float m_percent = 0.0f;
};
