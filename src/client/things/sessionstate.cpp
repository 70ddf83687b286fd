/*
 * Defines the one session object, starting from its class's default values.
 */
#include "sessionstate.h"
#include "clientglobalorder.h"
#include "localplayer.h"

VK_CLIENT_GLOBAL(Session) SessionState g_session;
