/*
 * Resolves a listing line to an archive and records it in the shared Selection. chooseArchive
 * clears the previous location and DLC fields, finds the archive through the key and
 * locateArchive, and opens and checks it. Only after that does it overwrite the counts and key
 * fields. openArchive and startKeyScan later read that state, using the DLC fields when they are
 * set and the install paths otherwise.
 */
#include "selection.h"

#include <filesystem>
#include <vector>

#include "archive.h"
#include "bif.h"
#include "hostfs.h"
#include "keyfile.h"
#include "text.h"

namespace hd {

bool isRefusedArchive(std::string_view listText) {
    return asciiUpper(listText) == "SFXSOUND.BIF";
}

std::string targetdirFor(std::string_view listText) {
    // The first five characters are compared upper-cased, so "movie01.bif" and "MOVIE01.BIF" both
    // go to movies\.
    return listText.size() >= 5 && asciiUpper(listText.substr(0, 5)) == "MOVIE" ? "movies\\"
                                                                                : "data\\";
}

std::string locateArchive(const std::string& bgpath, const std::string& targetdir,
                          std::string_view fileName, std::string_view keyPath) {
    std::vector<std::string> paths{targetdir + std::string(fileName)};
    if (!keyPath.empty() && !iequals(keyPath, paths.front())) paths.emplace_back(keyPath);
    std::vector<std::string> roots{""};
    roots.push_back("cache\\");
    for (int cd = 1; cd <= 6; ++cd)
        roots.push_back("CD" + std::to_string(cd) + "\\");
    auto exists = [](const std::string& p) {
        std::error_code ec;
        return std::filesystem::is_regular_file(mapToHost(p), ec);
    };
    for (const auto& root : roots) {
        for (const auto& path : paths) {
            std::string candidate = bgpath + root + path;
            if (exists(candidate)) return candidate;
            // Games keep some archives compressed as NAME.cbf.
            if (candidate.size() > 4 && iequals(candidate.substr(candidate.size() - 4), ".bif")) {
                std::string cbf = candidate.substr(0, candidate.size() - 4) + ".cbf";
                if (exists(cbf)) return cbf;
            }
        }
    }
    return {};
}

Result<Archive> openArchive(const Selection& s) {
    if (s.dlcEntry) return Archive::openInZip(*s.dlcZip, *s.dlcEntry);
    return Archive::open(mapToHost(s.archivePath()));
}

Result<void> startKeyScan(KeyNameScan& scan, const Selection& s) {
    if (s.dlcKey) return scan.startscan(s.dlcKey);
    return scan.startscan(mapToHost(s.keyPath()));
}

bool isMissing(const Error& e) {
    return e.number == kFileNotFound || e.number == kPathNotFound;
}

Result<void> chooseArchive(Selection& s, std::string_view listText) {
    s.targetdir = targetdirFor(listText);
    // A name shorter than four characters has no extension to strip, and targetdir is already
    // changed when this fails.
    if (listText.size() < 4)
        return Error::make(kBadFileName, std::string(listText), "no archive name to take");
    s.targetfile = std::string(listText.substr(0, listText.size() - 4));
    s.found.clear();
    s.dlcZip.reset();
    s.dlcEntry = nullptr;
    s.dlcKey.reset();
    const std::string usual = s.BGpath + s.targetdir + s.targetfile + ".bif";

    std::vector<KeyArchive> archives;
    // An unreadable key leaves the list empty, so the archive is then looked for only by its usual
    // path.
    if (auto key = readKeyArchives(mapToHost(s.keyPath()))) archives = std::move(*key);
    const KeyArchive* named = findKeyArchive(archives, s.targetdir + std::string(listText));
    std::string found = locateArchive(s.BGpath, s.targetdir, listText, named ? named->path : "");
    if (found.empty()) {
        // Missing everywhere: the error of its usual path.
        auto length = fileLength(mapToHost(usual));
        if (!length) return length.error();
        found = usual;
    }
    auto archive = Archive::open(mapToHost(found));
    if (!archive) return archive.error();
    if (auto r = archive->checkTables(); !r) return r.error();
    // found stays empty when the archive is at its usual path, so archivePath can rebuild the path
    // from BGpath, targetdir and targetfile.
    s.found = found == usual ? std::string() : found;
    s.nbfile = archive->entryCount();
    s.nbfile_2 = s.nbfile;
    s.nbtiles = archive->tilesetCount();
    s.begin_i = 1;
    s.keyPosition = named ? named->position : -1;
    s.biffid = named ? biffidOf(*named) : kNoBiffid;
    return {};
}

}  // namespace hd
