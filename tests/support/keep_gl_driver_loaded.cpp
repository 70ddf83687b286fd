// Under the leak checker, Mesa's driver must stay loaded until the process
// ends: allocations it keeps for the life of the process are otherwise
// reported from an unloaded (unknown) module and cannot be suppressed.
#include <dlfcn.h>

#include <initializer_list>

namespace {

struct KeepGlDriverLoaded
{
    KeepGlDriverLoaded()
    {
        for(const char* name : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"}) {
            if(dlopen(name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE))
                break;
        }
    }
} keepGlDriverLoaded;

} // namespace
