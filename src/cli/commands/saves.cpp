// saves: every save of the game, in the install and the profile folder.
#include "saves.h"
#include "command.h"
#include "gamesources.h"
#include "hostfs.h"

namespace hd::cli {

// The player's profile folder, where the game keeps its saves too: the one
// --profile names, else the one engine.lua's engine_name names.
std::vector<HostPath> profileFolders(const Context& c) {
    auto sources = findGameSources(c.game());
    if (!sources) return {};
    std::vector<HostPath> folders;
    for (const GameRoot& r : sources->roots)
        if (r.kind == GameRoot::Kind::Profile) folders.push_back(r.path);
    return folders;
}

namespace {

int runSaves(Context& c, const Args& a) {
    const bool json = a.has("--json");
    const auto saves = listSaves(c.bgpath, profileFolders(c));
    std::string out;
    for (const SaveGame& s : saves) {
        const std::string number = s.number < 0 ? "-" : std::to_string(s.number);
        if (json) {
            out += "{\"folder\":" + jsonString(displayPath(s.folder)) +
                   ",\"kind\":" + jsonString(s.kind) +
                   ",\"profile\":" + (s.inProfile ? "true" : "false") +
                   ",\"number\":" + (s.number < 0 ? "null" : number) +
                   ",\"name\":" + jsonString(s.name) +
                   ",\"time\":" + jsonString(saveTimeText(s.time)) +
                   ",\"files\":" + std::to_string(s.files) + "}\n";
        } else {
            out += displayPath(s.folder) + '\t' + number + '\t' + oneLine(s.name) + '\t' +
                   saveTimeText(s.time) + '\t' + std::to_string(s.files) + '\n';
        }
    }
    c.io.out << out;
    return kOk;
}

}  // namespace

extern const Command savesCommand{
    "saves",
    "  saves [--json]                every save of the game (save/, mpsave/, sodsave/,\n"
    "                                bpsave/): folder, number, name, time (UTC) and the\n"
    "                                files it holds\n",
    0,
    0,
    "",
    {"--json"},
    nullptr,
    runSaves};

}  // namespace hd::cli
