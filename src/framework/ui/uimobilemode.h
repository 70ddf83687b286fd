#pragma once

// Whether the application runs in mobile mode; the widgets' "mobile" state
// follows it. The application sets it once at start-up.
bool isMobileMode();
void setMobileMode(bool mobile);
