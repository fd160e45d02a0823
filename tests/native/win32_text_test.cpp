// The program's text and the UTF-16 of the Win32 calls. The Windows suite checks the same
// conversions against Windows' own on valid text.
#include "platform/win32/text.h"

#include <gtest/gtest.h>

namespace {

using os::win32::from_utf16;
using os::win32::to_utf16;
using os::win32::utf16_length;

TEST(Win32Text, EveryUtf16StringComesBackUnitForUnit) {
    struct Case {
        std::u16string utf16;
        std::string bytes;
    };
    const Case cases[] = {
        {u"", ""},
        {u"D:\\Grüße €", "D:\\Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        // An unpaired half is kept in its three-byte form, wherever it stands.
        {std::u16string(u"a") + char16_t(0xD800) + u"b", "a\xED\xA0\x80" "b"},
        {std::u16string(1, char16_t(0xDFFF)), "\xED\xBF\xBF"},
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xED\xB8\x80\xED\xA0\xBD"},
        {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\xED\xA0\xBD\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(from_utf16(c.utf16), c.bytes);
        EXPECT_EQ(to_utf16(c.bytes), c.utf16);
        EXPECT_EQ(utf16_length(c.bytes), c.utf16.size());
    }
}

TEST(Win32Text, WhatIsNoUtf8BecomesOneReplacementForEachMaximalPart) {
    constexpr char16_t R = 0xFFFD;
    struct Case {
        std::string bytes;
        std::u16string utf16;
    };
    const Case cases[] = {
        // Unicode's own example: a truncated four- and three-byte form, a lone lead, stray
        // continuation bytes.
        {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d", {u'a', R, R, R, u'b', R, u'c', R, R, u'd'}},
        // Overlong forms and code points past U+10FFFF: the lead alone is a part, then each byte.
        {"\xC0\xAF", {R, R}},
        {"\xE0\x80\xAF", {R, R, R}},
        {"\xF0\x8F\xBF\xBF", {R, R, R, R}},
        {"\xF4\x90\x80\x80", {R, R, R, R}},
        {"\xF5\xFF", {R, R}},
        {"\xE2\x82", {R}},
        {"x\xE2\x82", {u'x', R}},
        // Two halves written apart meet as the pair they make.
        {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(to_utf16(c.bytes), c.utf16);
        EXPECT_EQ(utf16_length(c.bytes), c.utf16.size());
    }
}

}  // namespace
