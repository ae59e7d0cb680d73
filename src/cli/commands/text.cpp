// text NAME.EXT...: text resources (2DA, IDS, ...) printed as UTF-8,
// decrypted when they are stored encrypted.
#include "text.h"
#include "command.h"
#include "extract.h"
#include "resindex.h"
#include "resource.h"
#include "textres.h"

namespace hd::cli {
namespace {

int runText(Context& c, const Args& a) {
    const std::optional<std::int16_t> type = typeOption(a);
    const bool useOverride = !a.has("--no-override");
    auto index = ResourceIndex::build(c.game(useOverride));
    if (!index) return c.fail(index.error());
    std::vector<std::string> missing;
    const auto chosen = c.select(*index, a.words, type, useOverride, missing);
    ResourceReader reader(*index);
    int status = kOk;
    std::int64_t printed = 0, passedOver = 0;
    for (const IndexedResource* r : chosen) {
        // A pattern such as AR0100* names scripts and items alike: only a name
        // given whole has a resource of another type printed as text.
        if (!givenWhole(a.words, cp1252ToUtf8(r->text())) && !isTextType(r->type)) {
            ++passedOver;
            continue;
        }
        ++printed;
        auto bytes = reader.read(*r, kMaxWholeResource, useOverride);
        if (!bytes) {
            c.fail(bytes.error());
            status = kFailed;
            continue;
        }
        std::string text = textResourceUtf8(*bytes);
        if (!text.empty() && text.back() != '\n') text += '\n';
        // A hostile resource's control codes (ESC) are written out, not sent
        // to the terminal; its line breaks and tabs stay.
        c.io.out << printable(text, false);
    }
    if (printed == 0 && passedOver > 0)
        status = c.fail("none of the " + resources(passedOver) +
                        " named is text (2DA, IDS, BCS, BS, BIO, INI, LUA, MENU, SQL or GLSL)");
    if (!missing.empty()) status = c.reportMissing(missing, type, useOverride);
    return status;
}

}  // namespace

extern const Command textCommand{
    "text",
    "  text NAME.EXT... [--type EXT] [--no-override]\n"
    "                                text resources (2DA, IDS, ...) found as get finds\n"
    "                                them, printed as UTF-8; decrypted when stored\n"
    "                                encrypted (beginning FF FF); a pattern passes\n"
    "                                over resources of other types\n",
    1,
    SIZE_MAX,
    "a name",
    {"--type", "--no-override"},
    nullptr,
    runText};

}  // namespace hd::cli
