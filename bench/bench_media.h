// The sound benchmark inside harrowdig-bench.
#pragma once

#include <functional>
#include <string>

namespace hd::bench {

// Registers it; `smoke` shrinks the input to run once quickly.
void registerMedia(bool smoke);

// One line with its goal; get(name) is the seconds per run, or < 0 when the
// benchmark did not run.
void printMediaFigures(const std::function<double(const std::string&)>& get);

}  // namespace hd::bench
