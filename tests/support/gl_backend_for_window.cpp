// Hands the linked GL back end to the window before any test opens one, as
// the client's main does.
#include <framework/platform/x11/glcontext.h>

namespace {

[[maybe_unused]] const bool handed = (setGlContextFactory(&createGlContext), true);

} // namespace
