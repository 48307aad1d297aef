// What loading, attaching, detaching and unloading the plug-in as it ships
// costs against the same for a DLL that the same toolchain builds, stripped
// alike, and that does nothing.
#include <cstdio>

#include "benchmarks.h"
#include "measure.h"
#include "simhost/simhost.h"
#include "support/pe_image.h"

namespace {

// A round is the fastest of its chunks, one cycle each.
constexpr int CyclesPerRound = 8;
// Odd, so that the median of the rounds is one that was measured, the 8th of the 15 in order, and
// not the mean of two.
constexpr int LoadRounds = 15;

// Objects of static storage, since the templates below take them by reference as arguments: a
// Measurement is a bare function pointer and can carry no path. BenchLoad fills them before the
// first cycle runs.
std::string PluginPath, MinimalPath;
double MicrosecondTicks;
// A timed cycle has no other way to report. It is not cleared between cycles, so one failure among
// the 15 x 8 x 4 of them fails the benchmark.
bool Failed;

void LoadAttachDetachFree(const std::string &path) {
    HMODULE module = LoadLibraryA(path.c_str());
    PluginEntryFunction entry = EntryOf(module);
    // A module that did not load ends here too, as EntryOf answers null for it.
    if (entry == nullptr) {
        Failed = true;
        return;
    }
    char title[64];
    if (entry(SimHostQuery, title) != 0) Failed = true;
    // Detaches while the module is still mapped, since entry points into it.
    entry(nullptr, nullptr);
    FreeLibrary(module);
}

// The lambda captures nothing, as Path is a template argument, and so converts to the plain
// function pointer that TicksOf takes.
template <const std::string &Path> double AtPreferredBase() {
    return TicksOf([] { LoadAttachDetachFree(Path); }) / MicrosecondTicks;
}

// The same with the DLL's preferred addresses taken, so that the loader
// moves it and applies every base relocation.
void *TakePreferredBase(const std::string &path) {
    std::optional<PeImage> image = PeImage::Read(path);
    if (!image) return nullptr;
    const IMAGE_OPTIONAL_HEADER32 &header = image->Headers().OptionalHeader;
    // Reserving commits no memory but is enough to keep the loader out of the range. It answers
    // null if something already lies there, such as the DLL itself, so the DLL must not be loaded
    // at this point. The caller releases the range.
    return VirtualAlloc(reinterpret_cast<void *>(header.ImageBase), header.SizeOfImage, MEM_RESERVE, PAGE_NOACCESS);
}
template <const std::string &Path> double Moved() {
    void *taken = TakePreferredBase(Path);
    // Without the reservation the DLL could load unmoved, and the figure would not be that of a
    // relocated load.
    if (taken == nullptr) Failed = true;
    double microseconds = TicksOf([] { LoadAttachDetachFree(Path); }) / MicrosecondTicks;
    VirtualFree(taken, 0, MEM_RELEASE);
    return microseconds;
}

void Describe(const char *what, const std::string &path) {
    std::optional<PeImage> image = PeImage::Read(path);
    if (!image) return;
    const IMAGE_OPTIONAL_HEADER32 &header = image->Headers().OptionalHeader;
    HMODULE module = LoadLibraryA(path.c_str());
    // An HMODULE is the address at which the module was mapped, so comparing it with the header's
    // ImageBase shows a move.
    bool moved = reinterpret_cast<uintptr_t>(module) != header.ImageBase;
    FreeLibrary(module);
    void *taken = TakePreferredBase(path);
    module = LoadLibraryA(path.c_str());
    bool movedWhenTaken = reinterpret_cast<uintptr_t>(module) != header.ImageBase;
    FreeLibrary(module);
    VirtualFree(taken, 0, MEM_RELEASE);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD fileSize = GetFileSize(file, nullptr);
    CloseHandle(file);
    std::printf("   %-12s file %7lu bytes, image %7lu bytes, %5d base relocations, %s (%s in 3b)\n", what,
                static_cast<unsigned long>(fileSize), static_cast<unsigned long>(header.SizeOfImage),
                image->BaseRelocationCount(), moved ? "moved from its preferred base at load" : "loads at its preferred base",
                movedWhenTaken ? "moved" : "NOT moved");
}

}  // namespace

bool BenchLoad(double ticksPerMicrosecond) {
    MicrosecondTicks = ticksPerMicrosecond;
    PluginPath = SHIPPED_PLUGIN;
    MinimalPath = BesideProgram("bench_minimal.dll");
    ResetQuietHost();
    // The order of this list fixes the indices below: 0 and 1 are 3a and its floor, 2 and 3 are 3b
    // and its floor.
    auto cycles = RunSideBySide(LoadRounds, CyclesPerRound, {AtPreferredBase<PluginPath>, AtPreferredBase<MinimalPath>,
                                             Moved<PluginPath>, Moved<MinimalPath>});
    if (Failed) {
        std::printf("loading, attaching or moving %s or %s failed\n", PluginPath.c_str(), MinimalPath.c_str());
        return false;
    }
    PrintRow("3a load+attach+detach+free: plug-in / minimal DLL", "us", cycles[0], cycles[1], 1.5);
    PrintRow("3b the same, both moved from their preferred base", "us", cycles[2], cycles[3], 0);
    Describe("plug-in", PluginPath);
    Describe("minimal DLL", MinimalPath);
    return true;
}
