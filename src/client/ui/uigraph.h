#pragma once

#include <framework/stdext/point.h>
#include <framework/ui/uiwidget.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class UIGraph;
using UIGraphPtr = stdext::shared_object_ptr<UIGraph>;

// The latest integer samples of a script as one line across the padding
// rectangle, with a title and labels for the newest sample and the scale.
// Processing thread only.
class UIGraph : public UIWidget
{
public:
    ~UIGraph() override = default;

    static UIGraphPtr create() { return stdext::make_shared_object<UIGraph>(); }

    void drawSelf(Fw::DrawPane drawPane) override;

    // With ignoreSmallValues, a run of small samples keeps one in eleven.
    // Trims the oldest samples down to the capacity.
    void addValue(int value, bool ignoreSmallValues = false);
    // The skipped count stays.
    void clear() { m_values.clear(); }
    void setLineWidth(int width) { m_lineWidth = width; }
    // Widened with its sign: a negative capacity keeps everything. The queue
    // is trimmed at the next addValue.
    void setCapacity(int capacity) { m_capacity = uint64_t(int64_t(capacity)); }
    void setTitle(const std::string& title) { m_title = title; }
    void setShowLabels(bool show) { m_showLabels = show; }

    int getLineWidth() const { return m_lineWidth; }
    uint64_t getCapacity() const { return m_capacity; }
    const std::string& getTitle() const { return m_title; }
    bool isShowingLabels() const { return m_showLabels; }
    const std::deque<int>& getValues() const { return m_values; }

    // What a draw shows in the padding rectangle: the newest samples that fit,
    // as line points, and the scale's top and bottom values.
    struct Plot
    {
        std::vector<Point> points;
        int64_t top = 0;
        int64_t bottom = 0;
    };
    Plot plot() const;

protected:
    void onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode) override;

private:
    std::string m_title;
    uint64_t m_capacity = 100;
    uint64_t m_skipped = 0;
    int32_t m_lineWidth = 1;
    bool m_showLabels = true;
    std::deque<int> m_values;
};
