// What the fuzz targets share: a private folder for the files an input is
// written to, and the check that a pass wrote nothing outside its output
// folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace hd::fuzz {

namespace fs = std::filesystem;

// A folder of this run's own, removed when the run ends.
inline const fs::path& workFolder() {
    struct Folder {
        fs::path path;
        Folder() {
            std::string tmpl = (fs::temp_directory_path() / "harrowdig-fuzz-XXXXXX").string();
            if (!mkdtemp(tmpl.data())) std::abort();
            path = tmpl;
        }
        ~Folder() {
            std::error_code ec;
            fs::current_path(fs::temp_directory_path(), ec);
            fs::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

inline void put(const fs::path& p, std::span<const std::uint8_t> bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Counts the entries below dir.
inline std::size_t entriesBelow(const fs::path& dir) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

}  // namespace hd::fuzz
