// Structured exceptions as the plug-in's typed exception, through a
// per-thread translator of the plug-in's own runtime (MinGW's runtime has
// none of its own).
#pragma once
#include <windows.h>

// What SeTranslator throws: the structured exception's code and the system's
// record of it. Plain data; copies carry the same two values.
class SE_Exception {
public:
    unsigned int code;
    EXCEPTION_POINTERS *pointers;
};
static_assert(sizeof(SE_Exception) == 8);

// The plug-in is built without C++ exceptions: SE_Exception is thrown as the
// system throws its own typed exceptions, raised as a structured exception
// of this code, noncontinuable, whose two parameters are the object's two
// fields in their order.
inline constexpr DWORD SeExceptionCode = 0xE04B5345;  // 'KSE'

using SeTranslatorFunction = void (*)(unsigned int code, EXCEPTION_POINTERS *pointers);

// Sets the calling thread's translator; answers the one before. The attach
// sets it as the plug-in runtime's setting of the attaching thread: the
// host's code never consults it, and the plug-in catches no SE_Exception.
SeTranslatorFunction SetSeTranslator(SeTranslatorFunction translator);
// The calling thread's translator, or null.
SeTranslatorFunction CurrentSeTranslator();
// Gives back the TLS index that holds the translators, at unload.
void ReleaseSeTranslatorSlot();

// Throws SE_Exception{code, pointers} (SeExceptionCode); never returns.
[[noreturn]] void SeTranslator(unsigned int code, EXCEPTION_POINTERS *pointers);
