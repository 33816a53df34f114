// What the system tells about another process of this user: where its
// program lies, its working folder and its command line. Used by tools that
// find an engine's files from the engine's process id.
#pragma once
#include <string>
#include <vector>

namespace platform {

// The folder holding the process's program, with a trailing '/'; empty when unknown.
std::string processProgramFolder(int pid);
// The process's working folder, with a trailing '/'; empty when unknown.
std::string processWorkingFolder(int pid);
// The process's arguments, the program name first; empty when unknown.
std::vector<std::string> processArguments(int pid);
// Removes a file (not a folder); false when nothing was removed.
bool removeFile(const char* path);

}  // namespace platform
