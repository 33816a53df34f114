// Asset names come from commands and model files: keep them inside the data
// folder, and find files whose letter case differs from the name asked for.
#pragma once
#include <string>
#include <vector>

#include "core/data_folder.h"

// True when the path names an existing regular file.
bool isRegularFile(const std::string& path);

// Looks in one folder for files whose names equal one of `names` when letter
// case is ignored; answers the full path of the match for the earliest name
// in the list (the alphabetically first file when several match it), or an
// empty string. The folder ends with '/'.
std::string findFileIgnoringCase(const std::string& folder, const std::vector<std::string>& names);
