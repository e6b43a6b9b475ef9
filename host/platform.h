#pragma once
#include <QString>

// What the program asks of the operating system, in one place.
namespace platform {
// The computer's network name in upper case, at most 15 characters;
// "(UNKNOWN)" when it cannot be read.
QString computerName();
}  // namespace platform
