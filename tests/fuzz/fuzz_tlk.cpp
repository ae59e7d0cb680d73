// The string table lookup over any file: first two bytes are the string number.
#include <cstdint>

#include "fuzzgame.h"
#include "tlk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    auto number = static_cast<std::int16_t>(data[0] | data[1] << 8);
    const auto file = hd::fuzz::workFolder() / "Dialog.tlk";
    hd::fuzz::put(file, {data + 2, size - 2});
    // A string comes out of the file's own bytes; in UTF-8 each of them takes
    // at most three.
    auto raw = hd::tlkBytes(number, file);
    if (raw && raw->size() > size) __builtin_trap();
    std::string text = hd::tlkstringAt(number, hd::TlkFile{file});
    if (text.size() > 3 * size) __builtin_trap();
    // Every string with its record: no text or sound longer than the file.
    if (auto all = hd::tlkEntries(file))
        for (const auto& e : *all)
            if (e.text.size() > size || e.sound.size() > 8) __builtin_trap();
    return 0;
}
