// check: every fault of the install, one line each, and their count.
#include "check.h"

#include "command.h"
#include "hostfs.h"
#include "text.h"

namespace hd::cli {
namespace {

int runCheck(Context& c, const Args& a) {
    const bool json = a.has("--json");
    CheckOptions options;
    options.deep = a.has("--deep");
    // The callback is only installed for --deep with a visible bar, so a plain check reports
    // nothing while it runs.
    if (options.deep && c.showProgress()) {
        // The mutable started flag starts the bar on the first report, using the total that report
        // carries, and only updates it after that.
        options.progress = [&c, started = false](std::int64_t done, std::int64_t total) mutable {
            if (!started) c.bar.start("check --deep", total);
            started = true;
            c.bar.update(done);
        };
    }
    auto found = checkInstall(c.game(), options);
    // Finished before the error line or the results are written, on success and failure alike.
    c.bar.finish();
    if (!found) return c.fail(found.error());
    // All lines are gathered into one string and written at once.
    std::string out;
    for (const Finding& f : *found) {
        if (json) {
            out += "{\"kind\":" + jsonString(findingKindName(f.kind)) +
                   ",\"file\":" + jsonString(f.file) + ",\"detail\":" + jsonString(f.detail) +
                   "}\n";
        } else {
            out += printable(f.file + ": " + f.detail, false) + '\n';
        }
    }
    const std::size_t n = found->size();
    // In JSON the count is one last object of its own, after the findings.
    if (json)
        out += "{\"count\":" + std::to_string(n) + "}\n";
    else
        out += n == 0 ? "No problems found.\n"
                      : std::to_string(n) + (n == 1 ? " problem" : " problems") + " found.\n";
    c.io.out << out;
    // Any finding gives exit status 1, so a script can test the install by the status alone.
    return n == 0 ? kOk : kFailed;
}

}  // namespace

extern const Command checkCommand{
    "check",
    "  check [--json] [--deep]       the install checked: every archive the key names\n"
    "                                present and readable, every key record pointing at\n"
    "                                an entry or tileset, every entry inside its\n"
    "                                archive, no resource named twice, no archive the\n"
    "                                key forgets; the same for each DLC's key and the\n"
    "                                archives in its zip, and every zip taken for a\n"
    "                                DLC readable; --deep also reads every resource and\n"
    "                                inflates every compressed block. One line a\n"
    "                                problem, then their count; exit status 1 if any\n",
    0,
    0,
    "",
    {"--json", "--deep"},
    nullptr,
    runCheck};

}  // namespace hd::cli
