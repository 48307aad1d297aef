/*
 * Gives tests a directory that lives as long as its object, and reads or polls files written by
 * others.
 */
#include "devicesim/tests/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace devicesimtest {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "device-sim-test-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so the real name exists only after this
    // call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool StopsGrowing(const std::filesystem::path &path) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::uintmax_t last = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(300ms);
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        // Polled sizes 0, 40, 90, 90 succeed at the fourth; a file that stays empty waits out the
        // deadline.
        if (!error && size > 0 && size == last) return true;
        last = error ? 0 : size;
    }
    return false;
}

}  // namespace devicesimtest
