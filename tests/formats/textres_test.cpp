// Text resources: the encrypted form decrypted with the published key, and
// the text turned into UTF-8.
#include "textres.h"

#include <gtest/gtest.h>

#include "gamewriter.h"

namespace hd {
namespace {

using namespace hd::testing;

TEST(TextResource, AnEncrypted2daIsDecryptedAcrossTheKeysLength) {
    // Longer than the key, so its bytes are used again from the start.
    const std::string plain =
        "2DA V1.0\r\n*\r\n         HP    THAC0\r\nFIGHTER  10    20\r\nMAGE     4     20\r\n"
        "CLERIC   8     20\r\n";
    ASSERT_GT(plain.size(), 64u);
    const Bytes stored = encryptedText(plain);
    EXPECT_TRUE(isEncryptedText(stored));
    const auto decrypted = decryptText(stored);
    EXPECT_EQ(std::string(decrypted.begin(), decrypted.end()), plain);
    EXPECT_EQ(textResourceUtf8(stored), plain);
}

TEST(TextResource, PlainTextStaysAsItIsAndIsReadAsUtf8OrWindows1252) {
    const Bytes plain = {'I', 'D', 'S', '\n', 0xFF, 'x'};  // FF in the middle is no mark
    EXPECT_FALSE(isEncryptedText(plain));
    EXPECT_EQ(decryptText(plain), plain);
    EXPECT_FALSE(isEncryptedText(Bytes{0xFF}));

    struct Row {
        Bytes bytes;
        std::string utf8;
    } rows[] = {
        {{'c', 'a', 'f', 0xC3, 0xA9}, "caf\xC3\xA9"},  // UTF-8, as the Enhanced Editions write
        {{'c', 'a', 'f', 0xE9}, "caf\xC3\xA9"},        // Windows-1252, as the classic games do
        {{0x80, 'x'},
         "\xE2\x82\xAC"
         "x"},                                   // the euro sign of Windows-1252
        {{0xC0, 0x80}, "\xC3\x80\xE2\x82\xAC"},  // an overlong form is no UTF-8
    };
    for (const auto& r : rows)
        EXPECT_EQ(textResourceUtf8(r.bytes), r.utf8);
    EXPECT_EQ(textResourceUtf8(encryptedText("caf\xE9")), "caf\xC3\xA9");
}

}  // namespace
}  // namespace hd
