#include "heap_count.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <utility>

#include "diversion.h"

namespace {

// The system's own allocators, which the SDK does not declare.
using RtlAllocateHeapFunction = void *WINAPI(HANDLE, ULONG, SIZE_T);
using RtlReAllocateHeapFunction = void *WINAPI(HANDLE, ULONG, void *, SIZE_T);
using RtlFreeHeapFunction = BOOLEAN WINAPI(HANDLE, ULONG, void *);
using RtlCreateHeapFunction = HANDLE WINAPI(ULONG, void *, SIZE_T, SIZE_T, void *, void *);
using NtAllocateVirtualMemoryFunction = LONG WINAPI(HANDLE, void **, ULONG_PTR, SIZE_T *, ULONG, ULONG);
using NtFreeVirtualMemoryFunction = LONG WINAPI(HANDLE, void **, SIZE_T *, ULONG);
// The C runtime's, without the attributes that its declarations carry.
using MallocFunction = void *(size_t);
using CallocFunction = void *(size_t, size_t);
using ReallocFunction = void *(void *, size_t);
using FreeFunction = void(void *);

template <typename F> struct Allocator {
    const char *module, *name;
    bool allocates;  // false: frees
};

// The allocators of the process by the modules that export them, the
// functions that programs call and those they end in. Names that lead to the
// same code (kernel32's HeapAlloc is ntdll's RtlAllocateHeap) are diverted
// once, and an allocator called inside another is not counted again.
const std::tuple Allocators{
    Allocator<decltype(HeapAlloc)>{"kernel32.dll", "HeapAlloc", true},
    Allocator<RtlAllocateHeapFunction>{"ntdll.dll", "RtlAllocateHeap", true},
    Allocator<decltype(HeapReAlloc)>{"kernel32.dll", "HeapReAlloc", true},
    Allocator<RtlReAllocateHeapFunction>{"ntdll.dll", "RtlReAllocateHeap", true},
    Allocator<decltype(HeapCreate)>{"kernel32.dll", "HeapCreate", true},
    Allocator<RtlCreateHeapFunction>{"ntdll.dll", "RtlCreateHeap", true},
    Allocator<decltype(VirtualAlloc)>{"kernel32.dll", "VirtualAlloc", true},
    Allocator<decltype(VirtualAllocEx)>{"kernel32.dll", "VirtualAllocEx", true},
    Allocator<NtAllocateVirtualMemoryFunction>{"ntdll.dll", "NtAllocateVirtualMemory", true},
    Allocator<decltype(LocalAlloc)>{"kernel32.dll", "LocalAlloc", true},
    Allocator<decltype(LocalReAlloc)>{"kernel32.dll", "LocalReAlloc", true},
    Allocator<decltype(GlobalAlloc)>{"kernel32.dll", "GlobalAlloc", true},
    Allocator<decltype(GlobalReAlloc)>{"kernel32.dll", "GlobalReAlloc", true},
    Allocator<MallocFunction>{"msvcrt.dll", "malloc", true},
    Allocator<CallocFunction>{"msvcrt.dll", "calloc", true},
    Allocator<ReallocFunction>{"msvcrt.dll", "realloc", true},
    Allocator<decltype(HeapFree)>{"kernel32.dll", "HeapFree", false},
    Allocator<RtlFreeHeapFunction>{"ntdll.dll", "RtlFreeHeap", false},
    Allocator<decltype(HeapDestroy)>{"kernel32.dll", "HeapDestroy", false},
    Allocator<decltype(VirtualFree)>{"kernel32.dll", "VirtualFree", false},
    Allocator<NtFreeVirtualMemoryFunction>{"ntdll.dll", "NtFreeVirtualMemory", false},
    Allocator<decltype(LocalFree)>{"kernel32.dll", "LocalFree", false},
    Allocator<decltype(GlobalFree)>{"kernel32.dll", "GlobalFree", false},
    Allocator<FreeFunction>{"msvcrt.dll", "free", false},
};
constexpr std::size_t AllocatorCount = std::tuple_size_v<decltype(Allocators)>;

struct Tally {
    std::string names;        // of every allocator that leads to this code, " = " between
    bool allocates;
    Diversion diversion;      // none when an earlier allocator has the same code
    volatile LONG made, process, untraced;
    uintptr_t latestCaller;   // in the image, of the latest allocation made for it
};
Tally Tallies[AllocatorCount];

struct Range {
    uintptr_t start = 0, end = 0;
    bool Holds(uintptr_t address) const { return address >= start && address < end; }
};
Range Counted, Program, Host;

Range ImageOf(HMODULE module) {
    if (module == nullptr) return {};
    auto base = reinterpret_cast<const unsigned char *>(module);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + reinterpret_cast<const IMAGE_DOS_HEADER *>(base)->e_lfanew);
    return {reinterpret_cast<uintptr_t>(base), reinterpret_cast<uintptr_t>(base) + nt->OptionalHeader.SizeOfImage};
}

enum class Caller { Counted, Other, Untraced };

// Who made the call of the stand-in whose frame is frame: the innermost
// return address outside the system's modules decides. The system's code
// keeps its frame pointer, so the frames are followed through it; the code
// of this program, the host and the image need not, and is not walked.
Caller CallerOf(void *const *frame, uintptr_t *inImage) {
    uintptr_t stackEnd;  // the thread's stack base, in its information block
    __asm__("movl %%fs:4, %0" : "=r"(stackEnd));
    for (;;) {
        auto returnAddress = reinterpret_cast<uintptr_t>(frame[1]);
        if (Counted.Holds(returnAddress)) {
            *inImage = returnAddress;
            return Caller::Counted;
        }
        if (Program.Holds(returnAddress) || Host.Holds(returnAddress)) return Caller::Other;
        auto next = static_cast<void *const *>(frame[0]);
        if (next <= frame || reinterpret_cast<uintptr_t>(next + 2) > stackEnd) return Caller::Untraced;
        frame = next;
    }
}

// How deep the calling thread is inside the stand-ins: a call made inside
// another allocator is that allocator's, and not counted again.
DWORD DepthSlot = TLS_OUT_OF_INDEXES;

class CountedCall {
public:
    CountedCall(Tally &tally, void *const *frame) {
        DWORD error = GetLastError();
        depth_ = reinterpret_cast<uintptr_t>(TlsGetValue(DepthSlot));
        if (depth_ == 0) Count(tally, frame);
        TlsSetValue(DepthSlot, reinterpret_cast<void *>(depth_ + 1));
        SetLastError(error);
    }
    ~CountedCall() {
        DWORD error = GetLastError();
        TlsSetValue(DepthSlot, reinterpret_cast<void *>(depth_));
        SetLastError(error);
    }
    CountedCall(const CountedCall &) = delete;
    CountedCall &operator=(const CountedCall &) = delete;

private:
    static void Count(Tally &tally, void *const *frame) {
        if (tally.allocates) InterlockedIncrement(&tally.process);
        uintptr_t inImage = 0;
        switch (CallerOf(frame, &inImage)) {
        case Caller::Counted:
            InterlockedIncrement(&tally.made);
            tally.latestCaller = inImage;
            break;
        case Caller::Untraced:
            if (tally.allocates) InterlockedIncrement(&tally.untraced);
            break;
        case Caller::Other:
            break;
        }
    }
    uintptr_t depth_;
};

// The stand-in of allocator I, in its calling convention: counts the call,
// then calls the allocator as it was with the same arguments.
template <std::size_t I, typename F> struct StandIn;
template <std::size_t I, typename R, typename... A> struct StandIn<I, R WINAPI(A...)> {
    static R WINAPI Call(A... args) {
        CountedCall counted(Tallies[I], static_cast<void *const *>(__builtin_frame_address(0)));
        return reinterpret_cast<R(WINAPI *)(A...)>(Tallies[I].diversion.original)(args...);
    }
};
template <std::size_t I, typename R, typename... A> struct StandIn<I, R(A...)> {
    static R Call(A... args) {
        CountedCall counted(Tallies[I], static_cast<void *const *>(__builtin_frame_address(0)));
        return reinterpret_cast<R (*)(A...)>(Tallies[I].diversion.original)(args...);
    }
};

// Diverts allocator I, or names it beside an earlier one with the same code.
template <std::size_t I, typename F> bool DivertAllocator(const Allocator<F> &allocator) {
    Tally &tally = Tallies[I];
    tally = {};
    tally.names = allocator.name;
    tally.allocates = allocator.allocates;
    FARPROC exported = GetProcAddress(GetModuleHandleA(allocator.module), allocator.name);
    if (exported == nullptr) {
        std::printf("%s exports no %s\n", allocator.module, allocator.name);
        return false;
    }
    unsigned char *code = CodeOf(reinterpret_cast<void *>(exported));
    for (std::size_t i = 0; i < I; ++i) {
        if (Tallies[i].diversion.code != code) continue;
        Tallies[i].names += " = " + tally.names;
        tally.names.clear();
        return true;
    }
    if (Divert(tally.diversion, code, reinterpret_cast<void *>(&StandIn<I, F>::Call))) return true;
    std::printf("cannot divert %s!%s: its code begins", allocator.module, allocator.name);
    for (int i = 0; i < 8; ++i) std::printf(" %02x", code[i]);
    std::printf("\n");
    return false;
}

template <std::size_t... I> bool DivertAll(std::index_sequence<I...>) {
    return (DivertAllocator<I>(std::get<I>(Allocators)) && ...);
}

}  // namespace

bool StartCountingAllocations() {
    if (DepthSlot == TLS_OUT_OF_INDEXES) DepthSlot = TlsAlloc();
    Program = ImageOf(GetModuleHandleA(nullptr));
    Host = ImageOf(GetModuleHandleA("TARVIK.dll"));
    if (DivertAll(std::make_index_sequence<AllocatorCount>())) return true;
    StopCountingAllocations();
    return false;
}

void StopCountingAllocations() {
    for (Tally &tally : Tallies) {
        Restore(tally.diversion);
        tally.diversion = {};
    }
}

void CountAllocationsFor(HMODULE module) {
    Range image = ImageOf(module);
    CountAllocationsFor(image.start, static_cast<uint32_t>(image.end - image.start));
}

void CountAllocationsFor(uintptr_t base, uint32_t size) {
    Counted = {base, base + size};
    for (Tally &tally : Tallies) {
        tally.made = 0;
        tally.process = 0;
        tally.untraced = 0;
        tally.latestCaller = 0;
    }
}

AllocationCount AllocationsCounted() {
    // The counts first: describing them takes memory of this program's own.
    LONG made[AllocatorCount];
    uintptr_t latestCaller[AllocatorCount];
    AllocationCount count{};
    for (std::size_t i = 0; i < AllocatorCount; ++i) {
        const Tally &tally = Tallies[i];
        made[i] = tally.made;
        latestCaller[i] = tally.latestCaller;
        if (!tally.allocates) {
            count.freed += made[i];
            continue;
        }
        count.made += made[i];
        count.process += tally.process;
        count.untraced += tally.untraced;
    }
    for (std::size_t i = 0; i < AllocatorCount; ++i) {
        if (made[i] == 0) continue;
        char call[128];
        std::snprintf(call, sizeof call, " %s x%ld (latest from +0x%x)", Tallies[i].names.c_str(), made[i],
                      static_cast<unsigned>(latestCaller[i] - Counted.start));
        count.calls += call;
    }
    return count;
}

int AllocationsCountedAt(const char *allocator) {
    // Without taking memory, which would count for this program.
    std::string_view wanted = allocator, separator = " = ";
    for (const Tally &tally : Tallies) {
        for (std::string_view names = tally.names; !names.empty();) {
            std::size_t end = names.find(separator);
            if (names.substr(0, end) == wanted) return tally.made;
            names = end == std::string_view::npos ? std::string_view() : names.substr(end + separator.size());
        }
    }
    return 0;
}
