#include "selection.h"

#include "archive.h"
#include "hostfs.h"
#include "text.h"

namespace hd {

bool isRefusedArchive(std::string_view listText) {
    return asciiUpper(listText) == "SFXSOUND.BIF";
}

std::string targetdirFor(std::string_view listText) {
    return listText.size() >= 5 && asciiUpper(listText.substr(0, 5)) == "MOVIE" ? "movies\\"
                                                                                : "data\\";
}

Result<void> chooseArchive(Selection& s, std::string_view listText) {
    s.targetdir = targetdirFor(listText);
    if (listText.size() < 4)
        return Error::make(kBadFileName, std::string(listText), "no archive name to take");
    s.targetfile = std::string(listText.substr(0, listText.size() - 4));
    HostPath archive = mapToHost(s.archivePath());
    auto length = fileLength(archive);
    if (!length) return length.error();
    auto count = bifentrycount(archive);
    if (!count) return count.error();
    s.nbfile = *count;
    s.nbfile_2 = s.nbfile;
    s.begin_i = 1;
    s.biffid = biffidfor(s.targetfile);
    return {};
}

}  // namespace hd
