// Asset names come from commands and model files: keep them inside the data
// folder, and find files whose letter case differs from the name asked for.
#pragma once
#include <string>

// False for a null or empty name, an absolute name, or one with a ".."
// component; such names could reach files outside the data folder.
bool staysInDataFolder(const char* name);

// True when the path names an existing regular file.
bool isRegularFile(const std::string& path);

// When no file has exactly this path, looks in the path's folder for a file
// whose name differs only in letter case and returns its full path (the
// alphabetically first when several match). Empty when there is none.
std::string findFileIgnoringCase(const std::string& path);
