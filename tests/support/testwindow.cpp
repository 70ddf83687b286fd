// The program's window for tests that link the UI but open no window: one
// with no system under it.
#include "framework/platform/fakewindow.h"

#include <framework/platform/mouse.h>

namespace {

FakeWindow testWindow;

} // namespace

PlatformWindow& g_window = testWindow;
Mouse g_mouse(g_window);
