// The size of kvx_manager.dll as it ships: the stripped copy that the
// plug-in's own build makes (cmake/plugin.cmake), at SHIPPED_PLUGIN.
#include <windows.h>

#include <cstdio>

#include "benchmarks.h"
#include "measure.h"

namespace {

// The zero-filled data costs the file nothing (tools/finish_image.py).
constexpr double ShippedGoal = 51200;

}  // namespace

bool BenchShippedSize() {
    const char *path = SHIPPED_PLUGIN;
    WIN32_FILE_ATTRIBUTE_DATA file;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &file)) {
        std::printf("no shipped DLL at %s\n", path);
        return false;
    }
    double bytes = static_cast<double>(file.nFileSizeLow);
    char measured[32];
    std::snprintf(measured, sizeof measured, "%.0f bytes", bytes);
    std::printf("%-52s %-24s %-24s %-20s %s\n", "6  shipped DLL, stripped", measured, "-", "-",
                GoalVerdict(bytes, ShippedGoal, "%.0f").c_str());
    return true;
}
