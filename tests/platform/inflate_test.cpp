// Both inflaters (libdeflate where it is built in, zlib always) give the same
// answers, down to an empty entry: the Windows build has only zlib.
#include "inflate.h"

#include <gtest/gtest.h>

#include <vector>

namespace hd {
namespace {

using Inflater = Result<void> (*)(std::span<const std::uint8_t>, std::span<std::uint8_t>,
                                  const std::string&, std::int64_t);

TEST(Inflate, BothInflatersTakeAnEmptyEntryAndRefuseAWrongLength) {
    for (Inflater inflater : {&inflateExact, &inflateExactZlib}) {
        SCOPED_TRACE(inflater == &inflateExact ? inflaterName() : "zlib");
        const std::vector<std::uint8_t> none = deflateZlib({});
        std::vector<std::uint8_t> empty;  // no buffer at all, as a save's empty file reads
        auto r = inflater(none, empty, "X.SAV", 8);
        EXPECT_TRUE(r) << describe(r.error());

        const std::vector<std::uint8_t> text(300, 'a');
        const std::vector<std::uint8_t> z = deflateZlib(text);
        std::vector<std::uint8_t> exact(300), shorter(299), longer(301);
        EXPECT_TRUE(inflater(z, exact, "X.SAV", 8));
        EXPECT_EQ(exact, text);
        EXPECT_FALSE(inflater(z, shorter, "X.SAV", 8));
        EXPECT_FALSE(inflater(z, longer, "X.SAV", 8));
        EXPECT_FALSE(inflater(z, empty, "X.SAV", 8));
        EXPECT_FALSE(inflater(none, exact, "X.SAV", 8));
    }
}

}  // namespace
}  // namespace hd
