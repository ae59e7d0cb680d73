/*
 * Existence probes whose failure is neither yes nor no go to one replaceable stop handler kept in
 * a function-local static. With no handler, the error is printed and std::_Exit(1) ends the
 * process without running atexit handlers or static destructors.
 */
#include "probes.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "hostfs.h"

namespace hd {
namespace {

StopHandler& handler() {
    static StopHandler h;
    return h;
}

void stop(const Error& e) {
    if (handler()) {
        handler()(e);
        return;
    }
    std::fprintf(stderr, "ERROR: %s\n", stopText(e).c_str());
    std::_Exit(1);
}

}  // namespace

StopHandler setStopHandler(StopHandler h) {
    return std::exchange(handler(), std::move(h));
}

std::string stopText(const Error& e) {
    return std::to_string(e.number) + " : " + e.description;
}

bool fileexist(std::string_view filepath) {
    auto r = probeFile(mapToHost(filepath));
    if (r) return *r;
    // Reached only when an installed handler returns.
    stop(r.error());
    return false;
}

bool direxist(std::string_view dirpath) {
    auto r = probeDir(mapToHost(dirpath));
    if (r) return *r;
    stop(r.error());
    return false;
}

}  // namespace hd
