// The call of one host service through its slot in the binding table, the
// mechanism of every call in host_calls.h (generated): the arguments are
// pushed, the slot is called, and the stack pointer is put back from a
// register afterwards, so that a host function or a replacement that removes
// more or fewer bytes than the service's convention says cannot unbalance
// the plug-in's own frame. Host52028(title, text, style) is a
// HostCall<52028, HostService52028>.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "hostapi/host_binding_table.h"
#include "hostapi/host_conventions.h"

namespace host_calls_detail {

template <typename T> inline constexpr unsigned SlotBytes = (sizeof(T) + 3) / 4 * 4;

// One argument as it lies in its 32-bit stack slot: integers widened with
// their sign, as the host's conventions have it.
template <typename T> inline uint32_t ToSlot(T value) {
    static_assert(sizeof(T) <= 4, "host arguments take one 32-bit slot each");
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    else
        return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// The most arguments that a call pushes straight from where the compiler
// holds them. Five registers are left beside esp, esi (the kept stack
// pointer) and ebp (a frame pointer, in a function that keeps one); a call
// of more arguments pushes them from an array.
inline constexpr std::size_t PushedInPlace = 5;

// Pushes the first N of the slots, last first, calls through slot, and
// restores esp from esi whatever the callee removed. Answers eax. The
// arguments are registers or immediates, never memory: a memory operand may
// be addressed from esp, which each push moves. esi is written before the
// arguments are read, so none of them may lie in it; eax, ecx and edx only
// after, by the callee.
template <std::size_t N> inline uint32_t CallPushing(void *&slot, const uint32_t (&args)[PushedInPlace]) {
    static_assert(N <= PushedInPlace);
    uint32_t result, ecx, edx, keptEsp;
    asm volatile(
        "movl   %%esp, %[kept]\n\t"
        ".if    %c[n] > 4\n\tpushl  %[a4]\n\t.endif\n\t"
        ".if    %c[n] > 3\n\tpushl  %[a3]\n\t.endif\n\t"
        ".if    %c[n] > 2\n\tpushl  %[a2]\n\t.endif\n\t"
        ".if    %c[n] > 1\n\tpushl  %[a1]\n\t.endif\n\t"
        ".if    %c[n] > 0\n\tpushl  %[a0]\n\t.endif\n\t"
        "call   *%[slot]\n\t"
        "movl   %[kept], %%esp"
        : "=a"(result), "=c"(ecx), "=d"(edx), [kept] "=&S"(keptEsp)
        : [slot] "m"(slot), [n] "i"(N), [a0] "ri"(args[0]), [a1] "ri"(args[1]), [a2] "ri"(args[2]),
          [a3] "ri"(args[3]), [a4] "ri"(args[4])
        : "memory", "cc");
    return result;
}

// The same for more arguments: the N slots pushed from args.
template <std::size_t N> inline uint32_t CallPushingFrom(void *&slot, const uint32_t (&args)[N]) {
    uint32_t result;
    asm volatile(
        "movl   %%esp, %%esi\n\t"
        ".set   kvx_slot_offset, 4 * %c[n]\n\t"
        ".rept  %c[n]\n\t"
        ".set   kvx_slot_offset, kvx_slot_offset - 4\n\t"
        "pushl  kvx_slot_offset(%[args])\n\t"
        ".endr\n\t"
        "call   *%[slot]\n\t"
        "movl   %%esi, %%esp"
        : "=a"(result)
        : [slot] "m"(slot), [args] "r"(args), [n] "i"(N)
        : "ecx", "edx", "esi", "memory", "cc");
    return result;
}

template <typename R> inline R FromResult(uint32_t eax) {
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<R>(static_cast<uintptr_t>(eax));
    else
        return static_cast<R>(eax);  // a 16-bit answer: its low half
}

template <unsigned Ordinal, typename... V> inline uint32_t Call(V... values) {
    static_assert(HostCallSlotIndex<Ordinal> >= 0, "host_services.txt has no line for the service");
    void *&slot = HostBindingSlots[HostCallSlotIndex<Ordinal>];
    if constexpr (sizeof...(V) <= PushedInPlace) {
        const uint32_t args[PushedInPlace] = {ToSlot(values)...};  // the rest 0, pushed by none
        return CallPushing<sizeof...(V)>(slot, args);
    } else {
        const uint32_t args[] = {ToSlot(values)...};
        return CallPushingFrom(slot, args);
    }
}

// The call of a service with a fixed list, whichever convention it has: the
// restored stack pointer makes the call the same for both.
template <unsigned Ordinal, typename R, typename... A> struct FixedListCall {
    static_assert(HostCallArgBytes<Ordinal> == (SlotBytes<A> + ... + 0u),
                  "the generator counted the service's arguments otherwise than their types");
    R operator()(A... args) const { return FromResult<R>(Call<Ordinal>(args...)); }
};

// The call of one service, typed by its signature.
template <unsigned Ordinal, typename F> struct HostCall;

template <unsigned Ordinal, typename R, typename... A>
struct HostCall<Ordinal, R HOST_CALLEE_POPS(A...)> : FixedListCall<Ordinal, R, A...> {};

template <unsigned Ordinal, typename R, typename... A>
struct HostCall<Ordinal, R HOST_CALLER_POPS(A...)> : FixedListCall<Ordinal, R, A...> {};

template <unsigned Ordinal, typename R, typename... A> struct HostCall<Ordinal, R HOST_CALLER_POPS(A..., ...)> {
    static_assert(HostCallArgBytes<Ordinal> == ~0u, "host_services.txt must give the service a variable list");
    template <typename... V> R operator()(A... args, V... values) const {
        return FromResult<R>(Call<Ordinal>(args..., values...));
    }
};

}  // namespace host_calls_detail
