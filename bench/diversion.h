// Diverting a function of a loaded module to a replacement where the
// function's code is, so that every call reaches the replacement: calls
// through any module's imports and calls from inside the function's own
// module alike.
#pragma once

struct Diversion {
    unsigned char *code = nullptr;  // the function's first instruction
    void *original = nullptr;       // calls the function as it was
    unsigned char saved[24];        // what the diversion overwrote, from code - 5
    int savedLength = 0;
};

// The function's own code, past the import stubs in front of it: a jump
// through an import's address, or the system's stub that ends in one.
unsigned char *CodeOf(void *function);

// Diverts the function whose code is at code to replacement: over the spare
// bytes of its hot-patch prologue when it has one, else by moving its first
// instructions to a continuation. False, with the code untouched, when its
// first instructions are none that this can move.
bool Divert(Diversion &diversion, unsigned char *code, void *replacement);
void Restore(const Diversion &diversion);
