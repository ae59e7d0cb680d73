// save list|extract|pack: one save's BALDUR.SAV listed, unpacked into files,
// or packed again from a folder.
#include <filesystem>

#include "command.h"
#include "hostfs.h"
#include "sav.h"
#include "saves.h"
#include "text.h"

namespace hd::cli {

// Lists, unpacks or packs the BALDUR.SAV of a save, chosen by the first word. checkSave rejects
// any other first word, a missing save, and options that belong to another action, so runSave can
// send every word but list and extract to pack. chosen turns a word into the container and its
// folder: an existing file is taken as it is, otherwise saves are searched, including those in the
// folders from profileFolders. list prints entries as tab-separated or JSON lines, extract writes
// each entry's file through unpackSave, and pack builds a new container with packSave.
std::vector<HostPath> profileFolders(const Context& c);

namespace {

void checkSave(const Args& a) {
    const std::string& what = a.words[0];
    if (what != "list" && what != "extract" && what != "pack")
        throw UsageError{"save needs list, extract or pack, not '" + what + "'"};
    if (a.words.size() < 2) throw UsageError{"save " + what + " needs a save"};
    // pack reads --to later without checking, so its presence is required here.
    if (what == "pack" && !a.has("--to")) throw UsageError{"save pack needs --to FILE"};
    if (what != "pack" && (a.has("--to") || a.has("--like")))
        throw UsageError{"--to and --like go with save pack only"};
    if (what != "extract" && a.has("--out")) throw UsageError{"--out goes with save extract only"};
    if (what != "list" && a.has("--json")) throw UsageError{"--json goes with save list only"};
}

// The container a word names: a BALDUR.SAV itself, a save's folder, or (in
// the game) its number or name; folder gets the save's folder. False after
// the error line.
bool chosen(Context& c, const Args& a, const std::string& word, HostPath& sav, HostPath& folder) {
    const HostPath asPath = mapToHost(word);
    std::error_code ec;
    // A regular file is taken as the container itself, and its parent folder as the save's folder.
    // The path is made absolute first so that a bare file name still has a parent.
    if (std::filesystem::is_regular_file(asPath, ec)) {
        sav = asPath;
        folder = std::filesystem::absolute(asPath, ec).parent_path();
        return true;
    }
    std::vector<SaveGame> saves;
    // For an existing folder the game is not looked for, and findSave gets an empty list with the
    // word. Any other word needs the game's saves, including those under profileFolders.
    if (!std::filesystem::is_directory(asPath, ec)) {
        if (!c.findGame(a)) return false;
        saves = listSaves(c.bgpath, profileFolders(c));
    }
    auto s = findSave(saves, word);
    if (!s) {
        c.fail(s.error());
        return false;
    }
    folder = s->folder;
    // The container is derived from the found folder rather than taken from the word.
    sav = saveContainerOf(folder);
    return true;
}

int list(Context& c, const Args& a) {
    HostPath path, folder;
    if (!chosen(c, a, a.words[1], path, folder)) return kFailed;
    auto sav = SavFile::open(path);
    if (!sav) return c.fail(sav.error());
    const bool json = a.has("--json");
    // The whole listing is built in one string and written once; the text form leaves out the
    // offset that the JSON form has.
    std::string out;
    for (std::size_t k = 0; k < sav->entries().size(); ++k) {
        const SavEntry& e = sav->entries()[k];
        const std::string name = cp1252ToUtf8(e.name);
        if (json) {
            out += "{\"position\":" + std::to_string(k) + ",\"name\":" + jsonString(name) +
                   ",\"size\":" + std::to_string(e.size) +
                   ",\"packed\":" + std::to_string(e.packed) +
                   ",\"offset\":" + std::to_string(e.at) + "}\n";
        } else {
            out += std::to_string(k) + '\t' + oneLine(name) + '\t' + std::to_string(e.size) + '\t' +
                   std::to_string(e.packed) + '\n';
        }
    }
    c.io.out << out;
    return kOk;
}

int extract(Context& c, const Args& a) {
    HostPath path, folder;
    if (!chosen(c, a, a.words[1], path, folder)) return kFailed;
    const auto start = std::chrono::steady_clock::now();
    // Into --out DIR itself, else a folder named after the save's in the current folder.
    HostPath dir;
    if (auto out = a.value("--out")) {
        std::string root;
        if (!c.outputFolder(*out, dir, root)) return kFailed;
    } else {
        // Without --out the files go to a folder in the current folder named after the save's
        // folder: a save in saves/X goes into ./X.
        dir = std::filesystem::current_path() / folder.filename();
    }
    std::int64_t bytes = 0;
    // unpackSave returns the file count; the callback adds each file's size to make the byte
    // total.
    auto n = unpackSave(path, dir, [&](const std::string&, std::int64_t size) { bytes += size; });
    if (!n) return c.fail(n.error());
    if (!c.quiet) {
        c.io.out << "Extracted " << *n << (*n == 1 ? " file" : " files") << " (" << bytes
                 << " bytes) into " << displayPath(dir) << ", in "
                 << seconds(std::chrono::steady_clock::now() - start) << "\n";
    }
    return kOk;
}

int pack(Context& c, const Args& a) {
    const HostPath dir = mapToHost(a.words[1]);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return c.fail(displayPath(dir) + ": is not a folder");
    HostPath like;
    if (auto l = a.value("--like")) {
        like = mapToHost(*l);
        // A save's folder, number or name stands for its BALDUR.SAV.
        if (!std::filesystem::is_regular_file(like, ec)) {
            HostPath folder;
            if (!chosen(c, a, *l, like, folder)) return kFailed;
        }
    }
    // checkSave has made sure --to is present for pack, so the value is read directly; the path is
    // made absolute before packSave gets it.
    const HostPath to = std::filesystem::absolute(mapToHost(*a.value("--to")), ec);
    auto n = packSave(dir, to, like);
    if (!n) return c.fail(n.error());
    if (!c.quiet) {
        c.io.out << "Packed " << *n << (*n == 1 ? " file" : " files") << " into " << displayPath(to)
                 << "\n";
    }
    return kOk;
}

int runSave(Context& c, const Args& a) {
    if (a.words[0] == "list") return list(c, a);
    if (a.words[0] == "extract") return extract(c, a);
    // Only pack reaches here, since checkSave lets no other word through.
    return pack(c, a);
}

}  // namespace

extern const Command saveCommand{
    "save",
    "  save list SAVE [--json]       the files of a save's BALDUR.SAV: position, name,\n"
    "                                size and packed size; SAVE is a save's folder,\n"
    "                                number or name\n"
    "  save extract SAVE [--out DIR] each file of the save's BALDUR.SAV, into DIR or a\n"
    "                                folder named after the save's\n"
    "  save pack DIR --to FILE [--like OLD.SAV]\n"
    "                                a new BALDUR.SAV of every file of DIR: in the order\n"
    "                                of OLD.SAV (or a SAVE) for the names it holds, the\n"
    "                                rest after by name; FILE gets its name only when\n"
    "                                complete\n",
    1,
    2,
    "list, extract or pack",
    {"--json", "--out", "--to", "--like"},
    checkSave,
    runSave,
    false};

}  // namespace hd::cli
