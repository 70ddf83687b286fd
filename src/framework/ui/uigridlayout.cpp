/*
 * Puts the visible children into equal cells, line after line. Style tags and setters store a
 * value and call update, and internalUpdate then works out columns, spacing and centring from the
 * parent's content width and sets the rects. In flow mode the pass itself writes the numbers of
 * columns and lines, replacing what the setters stored. Fitting to the children concerns the
 * parent's height alone and is left to the dispatcher.
 */
#include "uigridlayout.h"
#include "uiwidget.h"

#include <framework/markup/vkmlnode.h>

#include <algorithm>
#include <cmath>

void UIGridLayout::applyStyle(const VKMLNodePtr& styleNode)
{
    // Each recognised tag asks for its own update, so while the style is being read a pass may run
    // with only some of the settings in place.
    for(const VKMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if(tag == "cell-size")
            setCellSize(node->value<Size>());
        else if(tag == "cell-width")
            setCellWidth(node->value<int>());
        else if(tag == "cell-height")
            setCellHeight(node->value<int>());
        else if(tag == "cell-spacing")
            setCellSpacing(node->value<int>());
        else if(tag == "num-columns")
            setNumColumns(node->value<int>());
        else if(tag == "num-lines")
            setNumLines(node->value<int>());
        else if(tag == "fit-children") {
            m_fitChildren = node->value<bool>();
            update();
        } else if(tag == "auto-spacing") {
            m_autoSpacing = node->value<bool>();
            update();
        } else if(tag == "flow")
            setFlow(node->value<bool>());
        else if(tag == "centered") {
            m_centered = node->value<bool>();
            update();
        }
    }
}

void UIGridLayout::setCellSize(const Size& size)
{
    m_cellSize = size;
    update();
}

void UIGridLayout::setCellWidth(int width)
{
    m_cellSize.setWidth(width);
    update();
}

void UIGridLayout::setCellHeight(int height)
{
    m_cellSize.setHeight(height);
    update();
}

void UIGridLayout::setCellSpacing(int spacing)
{
    m_cellSpacing = spacing;
    update();
}

void UIGridLayout::setFlow(bool flow)
{
    m_flow = flow;
    update();
}

void UIGridLayout::setNumColumns(int columns)
{
    m_numColumns = columns;
    update();
}

void UIGridLayout::setNumLines(int lines)
{
    m_numLines = lines;
    update();
}

bool UIGridLayout::internalUpdate()
{
    const UIWidgetPtr parent = getParentWidget();
    if(!parent)
        return false;

    // The list is copied because setting a child's rect may run scripts that change the parent's
    // children.
    const UIWidgetList children = parent->getChildren();
    const int count = static_cast<int>(children.size());

    const Rect& parentRect = parent->getRect();
    const int pL = parentRect.left() + parent->getPaddingLeft();
    const int pR = parentRect.right() - parent->getPaddingRight();
    const int pT = parentRect.top() + parent->getPaddingTop();
    const Point& offset = parent->getVirtualOffset();
    const int cellWidth = m_cellSize.width();
    const int cellHeight = m_cellSize.height();

    int cols;
    if(m_flow && cellWidth > 0) {
        // A step of zero or less between columns leaves room for one column only.
        const int step = cellWidth + m_cellSpacing;
        // The last column has no spacing after it, which the added spacing makes up for. A width
        // of 100 with cells of 16 and spacing 2 gives 102 / 18 = 5 columns, which take 88; a sixth
        // would need 106.
        cols = step > 0 ? (pR - pL + 1 + m_cellSpacing) / step : 0;
        if(cols > 0) {
            m_numColumns = cols;
            // Rounding up gives a partly filled line its own place: 11 children in 5 columns make
            // 3 lines.
            m_numLines = static_cast<int>(std::ceil(static_cast<float>(count) / static_cast<float>(cols)));
        } else
            cols = 1;
    } else
        cols = std::max(m_numColumns, 1);

    int spacing = m_cellSpacing;
    // Needs two columns, as it divides by the gaps between them. In 0..99, three cells of 20 leave
    // 40 for two gaps, so the spacing is 20. It replaces the cell spacing between lines too.
    if(m_autoSpacing && cols > 1)
        spacing = (pR - cols * cellWidth - pL + 1) / (cols - 1);

    // In 0..99, three cells of 20 with spacing 5 take 70, so the grid starts (99 - 70 + 1) / 2 =
    // 15 pixels in.
    const int gridOffset = m_centered ? (pR - pL - ((cellWidth + spacing) * cols - spacing) + 1) / 2 : 0;

    bool changed = false;
    int extent = 0;
    int placed = 0;
    for(const UIWidgetPtr& child : children) {
        if(!child->isExplicitlyVisible())
            continue;

        const int line = placed / cols;
        const int column = placed % cols;
        const int cellsInLine = std::min(cols, count - line * cols);
        int lineOffset = 0;
        if(m_centered && cellsInLine < cols)
            lineOffset = (pR - pL - ((cellsInLine - 1) * spacing + cellWidth * cellsInLine) + 1) / 2;

        const int x = pL + (cellWidth + spacing) * column + lineOffset + gridOffset - offset.x;
        const int y = pT + (cellHeight + spacing) * line - offset.y;
        // Margins shrink the child inside its cell and do not move its neighbours. A cell of 16 at
        // x 0 with margins 2 and 3 gives 2..12, both ends included.
        const Rect rect(Point(x + child->getMarginLeft(), y + child->getMarginTop()),
                        Point(x + cellWidth - 1 - child->getMarginRight(), y + cellHeight - 1 - child->getMarginBottom()));
        if(child->setRect(rect))
            changed = true;

        extent = (cellHeight + spacing) * line + cellHeight;
        ++placed;
        // Without a line count there is no limit. Two lines of three columns stop after the sixth
        // child, and later children keep the rects they had.
        if(m_numLines > 0 && placed >= m_numLines * m_numColumns)
            break;
    }

    if(m_fitChildren)
        fitParentLater(extent + parent->getPaddingTop() + parent->getPaddingBottom(), true, "UIGridLayout::internalUpdate");
    return changed;
}
