/*
 * Holds the settings of a layout that arranges children in cells of one size. Changing a setting,
 * or adding or removing a widget, calls update, and internalUpdate reads the settings when the
 * pass runs.
 */
#pragma once

#include "uilayout.h"

#include <framework/stdext/size.h>

// Children in a grid of equal cells, row by row from the left.
class UIGridLayout : public UILayout
{
public:
    explicit UIGridLayout(UIWidgetPtr parentWidget) : UILayout(std::move(parentWidget)) {}

    static UIGridLayoutPtr create(const UIWidgetPtr& parentWidget)
    {
        return stdext::make_shared_object<UIGridLayout>(parentWidget);
    }

    void applyStyle(const VKMLNodePtr& styleNode) override;
    void addWidget(const UIWidgetPtr& /*widget*/) override { update(); }
    void removeWidget(const UIWidgetPtr& /*widget*/) override { update(); }
    bool isUIGridLayout() const override { return true; }

    void setCellSize(const Size& size);
    void setCellWidth(int width);
    void setCellHeight(int height);
    void setCellSpacing(int spacing);
    void setFlow(bool flow);
    void setNumColumns(int columns);
    void setNumLines(int lines);
    const Size& getCellSize() const { return m_cellSize; }
    int getCellSpacing() const { return m_cellSpacing; }
    int getNumColumns() const { return m_numColumns; }
    int getNumLines() const { return m_numLines; }

protected:
    bool internalUpdate() override;

    Size m_cellSize{16, 16};
    int m_cellSpacing = 0;
    // Overwritten by the pass in flow mode when at least one column fits. Without flow, a value
    // below 1 is laid out as one column.
    int m_numColumns = 1;
    // Zero sets no limit on the lines.
    int m_numLines = 0;
    // Spreads the columns over the content width in place of m_cellSpacing.
    bool m_autoSpacing = false;
    bool m_fitChildren = false;
    bool m_flow = false;
    bool m_centered = false;
};
