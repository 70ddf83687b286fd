#pragma once

class Mouse;

// The cursor stack that hovered widgets push their cursors on: g_mouse unless
// another one was set; null sets g_mouse back.
Mouse& hoverCursorStack();
void setHoverCursorStack(Mouse* mouse);
