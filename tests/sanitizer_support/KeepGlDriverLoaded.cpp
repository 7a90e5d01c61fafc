// Linked into every test and fuzz program of the leak-checked build. The software GL driver keeps
// allocations for the life of the process; when a device's end unloads it, those blocks lose the driver's
// own pointers to them and the leak check reports them with stacks in a module it no longer knows, which
// no suppression can name. Loading it once for the whole run, never to be unloaded, keeps them reachable.
#include <dlfcn.h>

namespace {

[[maybe_unused]] const void* const g_keepGlDriver =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);

}  // namespace
