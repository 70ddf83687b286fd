#pragma once

#include <client/things/position.h>
#include <framework/stdext/rect.h>

#include <cmath>

// Where the casual minimap's squares fall on the screen: the square
// (left, top) has its top-left corner at (x1 - offX, y1 - offY), and every
// square spans `scale` pixels.
struct MinimapView
{
    int width = 0;
    int height = 0;
    int columns = 0;
    int rows = 0;
    int left = 0;
    int top = 0;
    int offX = 0;
    int offY = 0;

    static MinimapView of(const Rect& screen, const Position& center, float scale)
    {
        MinimapView view;
        view.width = screen.right() - screen.left() + 1;
        view.height = screen.bottom() - screen.top() + 1;
        const float perPixel = 1.0f / scale;
        // Columns truncate, rows round up.
        view.columns = int(float(view.width) * perPixel);
        view.rows = int(std::ceil(float(view.height) * perPixel));
        view.left = center.x - (view.columns - 1) / 2;
        view.top = center.y - (view.rows - 1) / 2;
        view.offX = int(float(int(float(view.columns) * scale) - view.width) * 0.5f);
        view.offY = int(float(int(float(view.rows) * scale) - view.height) * 0.5f);
        return view;
    }
};
