// The picture benchmarks inside harrowdig-bench.
#pragma once

#include <functional>
#include <string>

namespace hd::bench {

// Registers them; `smoke` shrinks the inputs to run each once quickly.
void registerPictures(bool smoke);

// One line each with its goal; get(name) is the seconds per run, or < 0 when
// the benchmark did not run.
void printPictureFigures(const std::function<double(const std::string&)>& get);

}  // namespace hd::bench
