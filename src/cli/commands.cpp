// The table of commands, in the order --help lists them: a new command is a
// new file under commands/ and one line here.
#include "command.h"

namespace hd::cli {

extern const Command archivesCommand, listCommand, extractCommand, getCommand, findCommand,
    pngCommand, wavCommand, movieCommand, stringCommand, stringsCommand, textCommand, tlkCommand,
    savesCommand, saveCommand, checkCommand;

std::span<const Command* const> commands() {
    static const Command* const table[] = {
        &archivesCommand, &listCommand, &extractCommand, &getCommand,    &findCommand,
        &pngCommand,      &wavCommand,  &movieCommand,   &stringCommand, &stringsCommand,
        &textCommand,     &tlkCommand,  &savesCommand,   &saveCommand,   &checkCommand,
    };
    return table;
}

}  // namespace hd::cli
