#include "commands/text_util.hpp"

#include <gtest/gtest.h>

namespace lumivox::desktop {
namespace {

// A name in bytes as the page is given it, and back: a byte that is no UTF-8 text reads as U+FFFD
// with the selector that says which byte it was; every name comes back as its own bytes.
TEST(NameText, EveryNameComesBackAsItsOwnBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"text stays as it is", "/home/u/Caf\xc3\xa9 \xe6\x9b\xb2.lvx", "/home/u/Caf\u00e9 \u66f2.lvx"},
        {"a Latin-1 byte", "Caf\xe9 tune.lvx", "Caf\ufffd\U000E0169 tune.lvx"},
        {"the first and the last byte of the range", "\x80\xff", "\ufffd\U000E0100\ufffd\U000E017F"},
        {"a sequence cut short", "Cut \xe6\x9b", "Cut \ufffd\U000E0166\ufffd\U000E011B"},
        {"an encoded surrogate", "\xed\xa0\x80", "\ufffd\U000E016D\ufffd\U000E0120\ufffd\U000E0100"},
        {"a U+FFFD of the name's own", "odd \xef\xbf\xbd.mid", "odd \ufffd.mid"},
        {"a U+FFFD of its own before a selector", "\xef\xbf\xbd\xf3\xa0\x84\xa9",
         "\ufffd\U000E016F\ufffd\U000E013F\ufffd\U000E013D\U000E0129"},
        {"a selector of its own", "\xf3\xa0\x84\xa9x", "\U000E0129x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_as_text(c.bytes), c.text);
        EXPECT_TRUE(is_valid_utf8(name_as_text(c.bytes)));
        EXPECT_EQ(name_from_text(name_as_text(c.bytes)), c.bytes);
    }
    // Two names that read alike once their bad bytes show as U+FFFD are two texts.
    EXPECT_EQ(repair_utf8("Caf\xe9"), repair_utf8("Caf\xe8"));
    EXPECT_NE(name_as_text("Caf\xe9"), name_as_text("Caf\xe8"));
}

// Every byte string comes back, whatever it holds.
TEST(NameText, AnyBytesComeBack) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    for (std::size_t start = 0; start < all.size(); start += 7) {
        const std::string bytes = all.substr(start) + all.substr(0, start);
        EXPECT_EQ(name_from_text(name_as_text(bytes)), bytes) << start;
    }
}

// The pieces name_as_text writes one by one, in bytes: what the page's cut of a save copy's
// name keeps whole.
TEST(NameText, Pieces) {
    EXPECT_EQ(name_pieces("a\xc3\xa9\xe9\xe6\x9b\xb2"), (std::vector<std::size_t>{1, 2, 1, 3}));
    EXPECT_EQ(name_pieces("\xef\xbf\xbd\xf3\xa0\x84\xa9"), (std::vector<std::size_t>{1, 1, 1, 4}));
}

}  // namespace
}  // namespace lumivox::desktop
