#include "diversion.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned char JumpNear = 0xE9;  // jmp rel32
constexpr int JumpNearLength = 5;

// Bytes of a ModR/M operand with its SIB byte and displacement.
int OperandLength(const unsigned char *modrm) {
    int mod = *modrm >> 6, rm = *modrm & 7;
    if (mod == 3) return 1;
    int sib = rm == 4 ? 1 : 0;
    if (mod == 1) return 2 + sib;
    if (mod == 2) return 5 + sib;
    if (rm == 5) return 5;
    return 1 + sib + (sib && (modrm[1] & 7) == 5 ? 4 : 0);
}

// The length of an instruction that reads nothing relative to where it
// lies, so that it runs the same when moved: the few kinds that the
// allocators' code begins with. 0 for any other.
int MovableLength(const unsigned char *at) {
    unsigned char op = at[0];
    if (op >= 0x50 && op <= 0x57) return 1;                         // push r32
    if (op >= 0xB8 && op <= 0xBF) return 5;                         // mov r32, imm32
    if (op == 0x6A) return 2;                                       // push imm8
    if (op == 0x68) return 5;                                       // push imm32
    if (op == 0x89 || op == 0x8B || op == 0x8D) return 1 + OperandLength(at + 1);  // mov, lea
    if (op == 0x83) return 2 + OperandLength(at + 1);               // arithmetic with imm8
    if (op == 0x81) return 5 + OperandLength(at + 1);               // arithmetic with imm32
    if (op == 0xFF && ((at[1] >> 3) & 7) == 6) return 1 + OperandLength(at + 1);  // push r/m32
    return 0;
}

// Writes into at the jump to target that will lie at place.
void WriteJump(unsigned char *at, const unsigned char *place, const void *target) {
    auto distance = static_cast<int32_t>(reinterpret_cast<uintptr_t>(target) -
                                         reinterpret_cast<uintptr_t>(place + JumpNearLength));
    at[0] = JumpNear;
    std::memcpy(at + 1, &distance, sizeof distance);
}

// Writes bytes over code, which is the system's and read-only.
void Overwrite(unsigned char *code, const unsigned char *bytes, int length) {
    DWORD protection;
    VirtualProtect(code, length, PAGE_EXECUTE_READWRITE, &protection);
    std::memcpy(code, bytes, length);
    VirtualProtect(code, length, protection, &protection);
    FlushInstructionCache(GetCurrentProcess(), code, length);
}

// Room for the continuations of moved instructions, taken once, before any
// function is diverted.
constexpr int ContinuationRoom = 32;
constexpr int Continuations = 64;
unsigned char *ContinuationPool;
int ContinuationsUsed;

}  // namespace

unsigned char *CodeOf(void *function) {
    static const unsigned char SystemStub[] = {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x5D, 0xFF, 0x25};  // ...; jmp *import
    auto *code = static_cast<unsigned char *>(function);
    for (int hops = 0; code != nullptr && hops < 8; ++hops) {
        unsigned char *importAt;
        if (code[0] == 0xFF && code[1] == 0x25)
            std::memcpy(&importAt, code + 2, sizeof importAt);
        else if (std::memcmp(code, SystemStub, sizeof SystemStub) == 0)
            std::memcpy(&importAt, code + sizeof SystemStub, sizeof importAt);
        else
            return code;
        std::memcpy(&code, importAt, sizeof code);
    }
    return code;
}

bool Divert(Diversion &diversion, unsigned char *code, void *replacement) {
    diversion.code = code;
    unsigned char patch[sizeof diversion.saved];
    // Hot-patch form: mov edi, edi behind five spare bytes. A jump to the
    // replacement goes into the spare bytes, a short jump back to it over
    // mov edi, edi; the function as it was starts right behind that.
    bool spare = true;
    for (int i = -JumpNearLength; i < 0; ++i) spare = spare && (code[i] == 0xCC || code[i] == 0x90);
    if (spare && code[0] == 0x8B && code[1] == 0xFF) {
        diversion.savedLength = JumpNearLength + 2;
        std::memcpy(diversion.saved, code - JumpNearLength, diversion.savedLength);
        WriteJump(patch, code - JumpNearLength, replacement);
        patch[5] = 0xEB;  // jmp short back over the five bytes
        patch[6] = static_cast<unsigned char>(-(JumpNearLength + 2));
        Overwrite(code - JumpNearLength, patch, diversion.savedLength);
        diversion.original = code + 2;
        return true;
    }
    // Otherwise the whole instructions that a jump overwrites move to a
    // continuation, which jumps back behind them.
    int moved = 0;
    while (moved < JumpNearLength) {
        int length = MovableLength(code + moved);
        if (length == 0) return false;
        moved += length;
    }
    if (JumpNearLength + moved > static_cast<int>(sizeof diversion.saved)) return false;
    if (ContinuationPool == nullptr)
        ContinuationPool = static_cast<unsigned char *>(
            VirtualAlloc(nullptr, ContinuationRoom * Continuations, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    if (ContinuationPool == nullptr || ContinuationsUsed == Continuations) return false;
    unsigned char *continuation = ContinuationPool + ContinuationRoom * ContinuationsUsed++;
    std::memcpy(continuation, code, moved);
    WriteJump(continuation + moved, continuation + moved, code + moved);
    FlushInstructionCache(GetCurrentProcess(), continuation, moved + JumpNearLength);
    // The saved bytes start five before the code, as the hot-patch form's do.
    diversion.savedLength = JumpNearLength + moved;
    std::memcpy(diversion.saved, code - JumpNearLength, diversion.savedLength);
    std::memcpy(patch, code - JumpNearLength, diversion.savedLength);
    WriteJump(patch + JumpNearLength, code, replacement);
    Overwrite(code - JumpNearLength, patch, diversion.savedLength);
    diversion.original = continuation;
    return true;
}

void Restore(const Diversion &diversion) {
    if (diversion.savedLength > 0) Overwrite(diversion.code - JumpNearLength, diversion.saved, diversion.savedLength);
}
