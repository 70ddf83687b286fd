#pragma once

#include <framework/core/logger.h>

// Logs a message followed by the calling function and the script traceback.
#define UI_TRACE_WARNING(message) g_logger.logFunc(Fw::LogWarning, (message), __PRETTY_FUNCTION__)
#define UI_TRACE_ERROR(message) g_logger.logFunc(Fw::LogError, (message), __PRETTY_FUNCTION__)
