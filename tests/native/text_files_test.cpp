/*
 * Checks how bytes become text and go back again, and the small helpers that lay out a report.
 * Text is UTF-8 in memory: decoding yields it together with the encoding found, and encoding with
 * that same value must restore the original bytes. A mark at the start decides the encoding;
 * without one, the caller's choice stands and the bytes pass through unchanged.
 */
#include "winsvc/text_files.h"

#include <gtest/gtest.h>

#include "platform/os.h"
#include "platform/simulated/machine.h"

namespace {

using winsvc::TextEncoding;

TEST(TextFiles, DecodesUtf8DroppingInvalidBytes) {
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"plain\r\nlines", "plain\r\nlines"},
        {"M\xC3\xBAsica \xE2\x9C\x85", "M\xC3\xBAsica \xE2\x9C\x85"},
        {"a\xFF"
         "b\xC3",
         "ab"},  // a stray byte and a cut sequence
        {"\xC0\xAF"
         "x\xED\xA0\x80",
         "x"},  // an overlong form and a surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(winsvc::decode_utf8_lossy(c.bytes), c.expected);
        // Text counts as valid exactly when the lossy decoder had nothing to drop.
        EXPECT_EQ(winsvc::is_valid_utf8(c.bytes), c.bytes == c.expected);
    }
}

TEST(TextFiles, RecognisesUtf16ByItsMarkAndRoundTrips) {
    const std::string text =
        "[.ShellClassInfo]\r\nIconResource=C:\\M\xC3\xBAsica\\\xF0\x9F\x8E\xB5.ico,0\r\n";
    // Plain UTF-8 is left out because it has no mark to be recognised by; unmarked bytes come back
    // as ansi, the default.
    for (TextEncoding encoding :
         {TextEncoding::ansi, TextEncoding::utf8_bom, TextEncoding::utf16le, TextEncoding::utf16be}) {
        const std::string bytes = winsvc::encode_text(text, encoding);
        const auto decoded = winsvc::decode_text(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->text, text);
        EXPECT_EQ(decoded->encoding, encoding);
    }
    // The length is given because the bytes contain zeros, at which a C string would end. The
    // literal is split so that the A is not read as another digit of \xFE.
    EXPECT_EQ(winsvc::encode_text("A\xC3\xBA", TextEncoding::utf16le), std::string("\xFF\xFE"
                                                                                   "A\0\xFA\0",
                                                                                   6));
    // U+1F3B5 less 0x10000 is 0xF3B5. Its upper ten bits, 0x3C, give D83C and its lower ten,
    // 0x3B5, give DFB5, each stored low byte first.
    const std::string surrogate_pair = winsvc::encode_text("\xF0\x9F\x8E\xB5", TextEncoding::utf16le);
    EXPECT_EQ(surrogate_pair, std::string("\xFF\xFE\x3C\xD8\xB5\xDF", 6));

    for (const std::string& bad : {std::string("\xFF\xFE"
                                               "A",
                                               3),  // odd length
                                   std::string("\xEF\xBB\xBF" "caf\xE9")})  // not UTF-8 behind its mark
        EXPECT_FALSE(winsvc::decode_text(bad));
    // An unpaired surrogate, which Windows reads as it is, comes back as it was (in WTF-8).
    for (const std::string& lone : {std::string("\xFF\xFE\x3C\xD8" "A\0", 6), std::string("\xFE\xFF\xDF\xB5", 4)}) {
        const auto decoded = winsvc::decode_text(lone);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(winsvc::encode_text(decoded->text, decoded->encoding), lone);
    }
}

// Without a mark, Windows reads bytes in the ANSI code page, UTF-16 among them: they are kept as
// they are, whoever reads them.
TEST(TextFiles, WithoutAMarkTheBytesAreKept) {
    for (const std::string& bytes : {std::string("[\0A\0]\0", 6), std::string("caf\xE9\0"), std::string()}) {
        for (TextEncoding plain : {TextEncoding::ansi, TextEncoding::utf8}) {
            const auto decoded = winsvc::decode_text(bytes, plain);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->text, bytes);
            EXPECT_EQ(decoded->encoding, plain);
            EXPECT_EQ(winsvc::encode_text(decoded->text, plain), bytes);
        }
    }
}

TEST(TextFiles, LineEnds) {
    // CRLF has to be taken as one end before a lone CR is, or it would count twice. The LF
    // followed by CRLF stays two ends.
    EXPECT_EQ(winsvc::normalise_line_ends("a\r\nb\rc\n\r\n\r"), "a\nb\nc\n\n\n");
    // The first line end decides, even when a later one differs; text without any gets CRLF.
    for (const auto& [text, end] : {std::pair{"a\r\nb\n", "\r\n"}, {"a\nb\r\n", "\n"}, {"a\rb", "\r"}, {"a", "\r\n"}})
        EXPECT_EQ(winsvc::line_end_of(text), end) << text;
}

TEST(TextFiles, ReportColumns) {
    EXPECT_EQ(winsvc::pad_right("Windows", 15), "Windows        ");
    // Seven bytes but six characters, so two spaces are added. The next name has 25 characters for
    // a width of 24 and is left uncut.
    EXPECT_EQ(winsvc::pad_right("M\xC3\xBAsica", 8), "M\xC3\xBAsica  ");  // counted in characters
    EXPECT_EQ(winsvc::pad_right("a_very_long_file_name.png", 24), "a_very_long_file_name.png");
    const struct {
        std::uint64_t value;
        const char* text;
    } sizes[] = {{0, "0"},        {999, "999"},           {1000, "1,000"},
                 {1234, "1,234"}, {1234567, "1,234,567"}, {100000, "100,000"}};
    for (const auto& s : sizes) EXPECT_EQ(winsvc::group_thousands(s.value), s.text);
    EXPECT_EQ(winsvc::one_decimal(0.0), "0.0");
    EXPECT_EQ(winsvc::one_decimal(3.66), "3.7");
    EXPECT_EQ(winsvc::one_decimal(12.04), "12.0");
}

}  // namespace
