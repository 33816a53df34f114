// What every command handler receives and the rules they share.
#pragma once
#include <cstdint>

// One command as the dispatcher hands it on: the name, the index value and
// the four parameters of its ring slot.
struct CommandArgs {
    const char* name = "";
    float value = 0;
    float p1 = 0, p2 = 0, p3 = 0, p4 = 0;
};

// Handler outcome: the command was recognised (result written) or not.
enum CommandOutcome { CommandRecognised = 0, CommandUnrecognised = 1 };

// An argument truncated toward zero. NaN gives 0; values beyond the int range
// saturate (converting them directly is undefined behaviour).
int32_t truncArg(float v);

// The index value as a slot index. A value that is not finite names no slot:
// it gives kNoIndex, outside every table (NaN must not become slot 0).
constexpr int32_t kNoIndex = INT32_MIN;
int32_t indexArg(float v);

// The matching rule of every handler: the keyword occurs anywhere in the name.
bool hasKeyword(const char* name, const char* keyword);
