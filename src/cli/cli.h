// harrowdig-cli: the archive list, the listing of one archive, the two
// extractions and the string lookup from a terminal, over the same core passes
// as the windows. run() holds all of it so tests can drive it; main() only
// hands over the arguments and the streams.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace hd::cli {

enum ExitCode : int { kOk = 0, kFailed = 1, kUsage = 2 };

struct Streams {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;  // the progress bar shows only on a terminal
};

int run(const std::vector<std::string>& args, Streams io);

// Whether name matches pattern: '*' any run of characters, '?' one character,
// ASCII letters in any case.
bool matchesPattern(std::string_view pattern, std::string_view name);

// Archive names in the order the main window shows them: ignoring ASCII case,
// names that compare equal keeping their table order.
void sortLikeTheList(std::vector<std::string>& names);

// One JSON string literal for UTF-8 text.
std::string jsonString(std::string_view utf8);

}  // namespace hd::cli
