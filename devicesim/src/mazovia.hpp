#pragma once

#include <string>
#include <string_view>

namespace devicesim {

enum class Rendering {
    // Faithful text for files: ASCII as is, bytes with no meaning as U+FFFD.
    File,
    // For a person watching: control bytes and bytes with no meaning shown
    // as \xNN so that nothing invisible or lost slips by.
    Display,
};

// Converts Mazovia (Polish DOS code page) bytes to UTF-8. Only ASCII and the
// eighteen Polish letters are defined; other bytes from 0x80 up have no
// meaning in the texts the device receives.
std::string mazovia_to_utf8(std::string_view bytes, Rendering rendering = Rendering::File);

}  // namespace devicesim
