// The runtime's one-time initialisations (pthread_once) on the system's own
// one-time initialisation. The threads library's pthread_once gives the
// calling thread a record of its own, with a TLS index and two handles that
// the library never gives back; the unwinder calls it at every load of the
// module, to register the module's unwind tables. A host that loads and
// unloads the plug-in again and again would lose an index and two handles
// each time, until the library finds no index and aborts the process. The
// DLL's link sends every call of pthread_once here (--wrap).
#include <windows.h>

#include <pthread.h>

static_assert(sizeof(pthread_once_t) == sizeof(INIT_ONCE), "PTHREAD_ONCE_INIT is INIT_ONCE_STATIC_INIT");

namespace {

BOOL CALLBACK RunOnce(INIT_ONCE *, void *init, void **) {
    reinterpret_cast<void (*)()>(init)();
    return TRUE;
}

}  // namespace

extern "C" int __wrap_pthread_once(pthread_once_t *once, void (*init)()) {
    InitOnceExecuteOnce(reinterpret_cast<INIT_ONCE *>(once), RunOnce, reinterpret_cast<void *>(init), nullptr);
    return 0;
}
