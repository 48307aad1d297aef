// Files held in memory by name, which the simulator's readers open in place
// of the disk's (OpenFileBytes): the fuzz targets hand them their bytes.
#pragma once
#include <filesystem>
#include <string>

// Replaces what the file holds; a file never put is missing.
void PutMemoryFile(const std::filesystem::path &path, std::string bytes);
