// get NAME.EXT...: resources by name, as the game loads them.
#include <chrono>
#include <cstdint>

#include "command.h"
#include "extract.h"
#include "hostfs.h"
#include "resindex.h"
#include "resource.h"
#include "text.h"
#include "textres.h"

namespace hd::cli {
namespace {

// Copies resources picked by name pattern and optional type from the game's resource index into a
// folder, one file each, taking a file of override/ first unless --no-override is given. checkGet
// rejects a call with neither a name nor --type and lets typeOption check the type. runGet builds
// the index and selects resources. It gives each resource a distinct file name and writes it
// through an OutputFile that is committed only after a whole write succeeds. Then it reports
// failures, names that matched nothing and a summary line.
void checkGet(const Args& a) {
    if (a.words.empty() && !a.has("--type")) throw UsageError{"get needs a name"};
    typeOption(a);
}

// An encrypted text resource written decrypted; any other as it is stored.
Result<std::int64_t> writeDecrypted(ResourceReader& reader, const IndexedResource& r,
                                    OutputFile& out, bool useOverride) {
    // Reads the resource whole, bounded by kMaxWholeResource, so decryptText sees every byte. The
    // count returned is of the bytes written after decryptText, which need not equal the stored
    // size.
    auto bytes = reader.read(r, kMaxWholeResource, useOverride);
    if (!bytes) return bytes.error();
    const std::vector<std::uint8_t> plain = decryptText(*bytes);
    if (auto w = out.write(plain); !w) return w.error();
    return static_cast<std::int64_t>(plain.size());
}

int runGet(Context& c, const Args& a) {
    const std::vector<std::string>& patterns = a.words;
    const std::optional<std::int16_t> type = typeOption(a);
    const bool useOverride = !a.has("--no-override");
    const std::optional<std::string> out = a.value("--out");
    const bool decrypt = a.has("--decrypt");
    const auto start = std::chrono::steady_clock::now();
    auto index = ResourceIndex::build(c.game(useOverride));
    if (!index) return c.fail(index.error());
    c.warn(index->sources());
    std::vector<std::string> missing;
    // select fills missing with the patterns that matched nothing; those are reported after the
    // writing.
    const auto chosen = c.select(*index, patterns, type, useOverride, missing);
    HostPath dir;
    // writeFolder is not called when nothing matched.
    if (!chosen.empty() && !c.writeFolder(out, dir)) return kFailed;
    std::int64_t written = 0, bytes = 0;
    if (!chosen.empty()) {
        FolderNames folder(dir);
        ResourceReader reader(*index);
        PassNames names;
        if (c.showProgress()) {
            // The bar's total is the sum of the stored sizes from place; a resource that place
            // cannot find adds nothing to it.
            std::int64_t total = 0;
            for (const IndexedResource* r : chosen)
                if (auto p = reader.place(*r, useOverride)) total += p->size;
            c.bar.start(cp1252ToUtf8(chosen.front()->text()), total);
        }
        for (const IndexedResource* r : chosen) {
            c.bar.setLabel(cp1252ToUtf8(r->text()));
            // Names from the game are one safe component each, by the rule of
            // every command; two that come out alike keep apart by the later
            // one's place in the game's index.
            const std::string file =
                names.take(cp1252ToUtf8(r->name()), cp1252ToUtf8(typeextension(r->type)),
                           static_cast<std::int64_t>(r - index->resources().data()));
            auto target = OutputFile::begin(folder.resolve(file));
            Result<std::int64_t> n = !target   ? Result<std::int64_t>(target.error())
                                     : decrypt ? writeDecrypted(reader, *r, *target, useOverride)
                                               : reader.write(*r, *target, useOverride);
            if (n) {
                // The commit is tried only after a whole write, and a failed commit makes the
                // resource count as failed, like a failed write. The inner c here is the commit's
                // result, not the Context.
                if (auto c = target->commit(); !c) n = c.error();
            }
            if (!n) {
                // The failure is recorded and the loop goes on, so one bad resource does not stop
                // the rest.
                c.failFor(n.error());
                continue;
            }
            ++written;
            bytes += *n;
            if (c.showProgress()) c.bar.add(*n);
        }
        c.bar.finish();
    }
    int status = c.reportFailures();
    // When some names matched nothing, reportMissing's status takes the place of reportFailures'
    // status.
    if (!missing.empty()) status = c.reportMissing(missing, type, useOverride);
    if (!c.quiet && written > 0) {
        c.io.out << "Got " << resources(written) << " (" << bytes << " bytes) into "
                 << (out ? displayPath(dir) : std::string(kWorkDir)) << ", in "
                 << seconds(std::chrono::steady_clock::now() - start) << "\n";
    }
    return status;
}

}  // namespace

extern const Command getCommand{
    "get",
    "  get NAME.EXT... [--type EXT] [--no-override] [--out DIR]\n"
    "                                resources by name, as the game loads them: a file\n"
    "                                of override/ first, then the archive the key\n"
    "                                names; into WorkDir, or DIR. A name may hold * and\n"
    "                                ?; a name without a dot means every type; with\n"
    "                                --type EXT only that type (alone: all of it);\n"
    "                                --decrypt writes encrypted text resources decrypted\n",
    0,
    SIZE_MAX,
    "a name",
    {"--type", "--no-override", "--out", "--decrypt"},
    checkGet,
    runGet};

}  // namespace hd::cli
