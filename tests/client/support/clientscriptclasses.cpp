/*
 * Runs the client's full script registration on the first call; later calls do nothing.
 */
#include "scriptclasses.h"

#include <client/lua/clientluafunctions.h>

void registerScriptClasses()
{
    static const bool registered = (registerClientLuaFunctions(), true);
    (void)registered;
}
