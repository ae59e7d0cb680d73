// fileexist and direxist: the probes for the key file and the output folders.
// They answer true or false; any other error is the "stop": it goes to a
// handler the program installs (the windows show "NUMBER : DESCRIPTION" under
// "ERROR" and end at once; tests record it), so the core stays toolkit-free.
#pragma once

#include <functional>
#include <string_view>

#include "error.h"

namespace hd {

using StopHandler = std::function<void(const Error&)>;

// Installs the handler; returns the one it replaces. Without one, the stop
// ends the program after printing the error to stderr.
StopHandler setStopHandler(StopHandler handler);

// The stop message's text: the error's number, " : ", its description.
std::string stopText(const Error& e);

// True when the file is there. Any error other than 53 and 58 stops; if the
// handler returns (tests), the answer is false.
bool fileexist(std::string_view filepath);

// True when a folder, or a file, of that name is there; leaves no folder
// behind when it answers false. Any error other than 75 stops.
bool direxist(std::string_view dirpath);

}  // namespace hd
