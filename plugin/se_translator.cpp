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

// The index goes back with the module, so that a host loading and unloading
// the plug-in many times does not run out of them.
void ReleaseSeTranslatorSlot() {
    if (TranslatorSlot != TLS_OUT_OF_INDEXES) TlsFree(TranslatorSlot);
    TranslatorSlot = TLS_OUT_OF_INDEXES;
}

void SeTranslator(unsigned int code, EXCEPTION_POINTERS *pointers) {
    const SE_Exception thrown{code, pointers};
    const ULONG_PTR fields[] = {thrown.code, reinterpret_cast<ULONG_PTR>(thrown.pointers)};
    RaiseException(SeExceptionCode, EXCEPTION_NONCONTINUABLE, 2, fields);
    __builtin_unreachable();
}
