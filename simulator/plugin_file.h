// The plug-in's file: which one a run loads (the one named, or the build's
// beside tarvik-sim.exe), and what tells one build from another: the version
// its version resource gives and the SHA-256 of its bytes.
#pragma once
#include <string>

// The full Windows path of the plug-in named on the command line (UTF-8, a
// Windows or a Unix path, relative to the current folder or not), or of
// kvx_manager.dll beside tarvik-sim.exe when none is named.
std::wstring PluginPath(const std::string &named);

// "version 1.2.0.41325" from the file's version resource (its FileVersion text,
// else its fixed file version), or "no version resource".
std::string PluginVersion(const std::wstring &path);

// The SHA-256 of the file's bytes in lower-case hex, or "" and why in error.
std::string FileSha256(const std::wstring &path, std::string &error);
