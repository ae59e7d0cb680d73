// The benchmarks of saves, the string table's export and the check of an
// install, inside harrowdig-bench.
#pragma once

#include <functional>
#include <string>

namespace hd::bench {

// Registers them; `smoke` shrinks the inputs to run each once quickly.
void registerSaves(bool smoke, const std::string& scratch);

// One line each with its goal; get(name) is the seconds per run, or < 0 when
// the benchmark did not run.
void printSaveFigures(const std::function<double(const std::string&)>& get);

}  // namespace hd::bench
