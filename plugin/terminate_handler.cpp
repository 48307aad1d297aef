// What the runtime does when it must terminate: abort, as its own handler
// does after naming the exception's type on stderr, which the host does not
// show. Defining the handler here keeps the runtime's, with the demangler it
// names the type with (about 48 KB), out of the DLL.
#include <cstdlib>
#include <exception>

void __gnu_cxx::__verbose_terminate_handler() { std::abort(); }
