// The registration of the module's unwind tables with the runtime's unwinder.
// The unwinder guards its list of tables with a lock, a counter and a
// semaphore, that it makes at the registration at load and never closes: a
// host that loads and unloads the plug-in again and again would lose a handle
// each time. The unwinder makes the lock in its own code, where only the call
// of CreateSemaphoreW shows from outside, so the DLL's link sends the
// registration, the deregistration and the runtime's calls of
// CreateSemaphoreW here (--wrap).
// The semaphore made while the tables are registered is the lock's; it stays
// while the module is loaded and is closed once the tables are deregistered,
// the last thing the module does at unload.
#include <windows.h>

using CreateSemaphoreFunction = HANDLE(WINAPI *)(SECURITY_ATTRIBUTES *, LONG, LONG, const wchar_t *);

extern "C" {
void __real___register_frame_info(const void *tables, void *object);
void *__real___deregister_frame_info(const void *tables);
// The import's own entry, which the runtime calls through.
extern const CreateSemaphoreFunction RealCreateSemaphore asm("___real__imp__CreateSemaphoreW@16");
}

namespace {

// Set only by the loading thread while the system loads the module: no other
// code of the module runs then.
bool Registering;
HANDLE LockSemaphore;

HANDLE WINAPI CreateSemaphoreNoted(SECURITY_ATTRIBUTES *attributes, LONG initial, LONG maximum, const wchar_t *name) {
    HANDLE semaphore = RealCreateSemaphore(attributes, initial, maximum, name);
    if (Registering) LockSemaphore = semaphore;
    return semaphore;
}

}  // namespace

extern "C" const CreateSemaphoreFunction WrappedCreateSemaphore asm("___wrap__imp__CreateSemaphoreW@16") =
    CreateSemaphoreNoted;

extern "C" void __wrap___register_frame_info(const void *tables, void *object) {
    Registering = true;
    __real___register_frame_info(tables, object);
    Registering = false;
}

extern "C" void *__wrap___deregister_frame_info(const void *tables) {
    void *object = __real___deregister_frame_info(tables);
    if (LockSemaphore) CloseHandle(LockSemaphore);
    LockSemaphore = nullptr;
    return object;
}
