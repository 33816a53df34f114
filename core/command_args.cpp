/*
 * Converts float command arguments to integers and matches keywords in command names.
 */
#include "core/command_args.h"

#include <cmath>
#include <cstring>

int32_t truncArg(float v) {
    if (std::isnan(v)) return 0;
    // INT32_MAX rounds up to 2147483648 as a float, so equality must saturate too.
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

int32_t indexArg(float v) { return std::isfinite(v) ? truncArg(v) : kNoIndex; }

bool hasKeyword(const char* name, const char* keyword) {
    return name && keyword && strstr(name, keyword) != nullptr;
}
