/*
 * Holds one process-wide flag that is false until set.
 */
#include "uimobilemode.h"

namespace {
bool mobileMode = false;
}

bool isMobileMode() { return mobileMode; }

void setMobileMode(bool mobile) { mobileMode = mobile; }
