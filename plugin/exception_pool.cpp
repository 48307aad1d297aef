// The runtime's emergency pool, from which it takes the exceptions thrown
// while the heap has no room: it takes its arena (about 18 KB) from the heap
// when the module loads and keeps it for good, so that a host loading and
// unloading the plug-in again and again would lose that much each time. The
// arena goes back at unload, when no code of the module throws any more.
namespace __gnu_cxx {
void __freeres();
}

__attribute__((destructor)) static void ReleaseEmergencyPool() { __gnu_cxx::__freeres(); }
