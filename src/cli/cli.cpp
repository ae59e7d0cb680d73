/*
 * Runs one command line of the tool. It parses the arguments and answers --help or --version at
 * once. Otherwise it finds the command by exact name, checks the word counts and the options, and
 * runs the command's own check, all before any game folder is looked for. Any UsageError thrown
 * along the way stops the progress bar and becomes the two-line usage message with exit status 2.
 * The help text is built from the command and option tables, so a new command or option needs no
 * change here.
 */
#include "cli.h"

#include <string>

#include "command.h"

namespace hd::cli {
namespace {

std::string helpText() {
    std::string text =
        "Usage: harrowdig-cli [--game DIR] [--quiet] COMMAND\n"
        "\n"
        "Commands:\n";
    for (const Command* c : commands())
        text += c->help;
    text += "\nOptions:\n";
    // Every option but --help and --version comes first, then those two from the global table, so
    // they close the list wherever they sit in the tables.
    for (const Option& o : allOptions())
        if (o.name != "--help" && o.name != "--version") text += o.help;
    for (const Option& o : globalOptions())
        if (o.name == "--help" || o.name == "--version") text += o.help;
    text += "\nExit status: 0 done, 1 failed (or a name matched nothing), 2 wrong usage.\n";
    return text;
}

// "a", "a and b", "a, b and c"
std::string listed(const std::vector<std::string_view>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // For {"a","b","c"}: i=1 adds ", ", and i=2 adds " and " because i+1 equals the size,
        // giving "a, b and c"; an empty list gives "".
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

bool isGlobal(std::string_view option) {
    for (const Option& o : globalOptions())
        if (o.name == option) return true;
    return false;
}

bool takes(const Command& c, std::string_view option) {
    for (auto o : c.options)
        if (o == option) return true;
    return false;
}

// The command line's options against the command's: an option of another
// command is named with the commands it goes with.
void checkOptions(const Command& cmd, const Args& a) {
    auto check = [&](const std::string& option) {
        // Only an option that neither the global table nor this command lists gets the error,
        // which names every command that does take it.
        if (isGlobal(option) || takes(cmd, option)) return;
        std::vector<std::string_view> with;
        for (const Command* c : commands())
            if (takes(*c, option)) with.push_back(c->name);
        throw UsageError{option + " goes with " + listed(with) + " only"};
    };
    for (const auto& f : a.flags)
        check(f);
    for (const auto& [name, value] : a.values)
        check(name);
}

int usage(Streams io, const std::string& line) {
    io.err << kProgram << ": " << line << "\n"
           << "Try 'harrowdig-cli --help'.\n";
    return kUsage;
}

}  // namespace

int run(const std::vector<std::string>& args, Streams io) {
    Context c(io);
    try {
        const Args a = parseArgs(args);
        if (a.has("--help")) {
            io.out << helpText();
            return kOk;
        }
        if (a.has("--version")) {
            io.out << kProgram << " " << HARROWDIG_VERSION << "\n";
            return kOk;
        }
        // Set before any command runs, so showProgress() already sees --quiet.
        c.quiet = a.has("--quiet");
        if (a.command.empty()) return usage(io, "no command given");
        const Command* cmd = nullptr;
        for (const Command* k : commands())
            if (k->name == a.command) cmd = k;
        if (!cmd) return usage(io, "unknown command '" + a.command + "'");
        // The order is word counts, then options, then the command's own check, then the game
        // lookup: each command-line mistake is reported before the game folder is touched.
        if (a.words.size() < cmd->minWords) return usage(io, a.command + " needs " + cmd->needs);
        if (a.words.size() > cmd->maxWords) return usage(io, "too many arguments for " + a.command);
        checkOptions(*cmd, a);
        // check may be null; when set it throws UsageError, which the catch below turns into
        // status 2.
        if (cmd->check) cmd->check(a);
        if (cmd->wantsGame && !c.findGame(a)) return kFailed;
        return cmd->run(c, a);
    } catch (const UsageError& e) {
        // A command may throw after starting the bar; finishing it first keeps the usage message
        // off the progress line.
        c.bar.finish();
        return usage(io, e.text);
    }
}

}  // namespace hd::cli
