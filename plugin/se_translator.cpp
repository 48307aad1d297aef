#include "plugin/se_translator.h"

// One TLS index for the translators of all threads; a system TLS slot rather
// than a thread_local, whose emulation would take heap memory.
static DWORD TranslatorSlot = TLS_OUT_OF_INDEXES;

SeTranslatorFunction SetSeTranslator(SeTranslatorFunction translator) {
    if (TranslatorSlot == TLS_OUT_OF_INDEXES) TranslatorSlot = TlsAlloc();
    SeTranslatorFunction before = CurrentSeTranslator();
    TlsSetValue(TranslatorSlot, reinterpret_cast<void *>(translator));
    return before;
}

SeTranslatorFunction CurrentSeTranslator() {
    if (TranslatorSlot == TLS_OUT_OF_INDEXES) return nullptr;
    return reinterpret_cast<SeTranslatorFunction>(TlsGetValue(TranslatorSlot));
}

void SeTranslator(unsigned int code, EXCEPTION_POINTERS *pointers) {
    throw SE_Exception{code, pointers};
}

// The index goes back with the module, so that a host loading and unloading
// the plug-in many times does not run out of them.
__attribute__((destructor)) static void ReleaseTranslatorSlot() {
    if (TranslatorSlot != TLS_OUT_OF_INDEXES) TlsFree(TranslatorSlot);
    TranslatorSlot = TLS_OUT_OF_INDEXES;
}
