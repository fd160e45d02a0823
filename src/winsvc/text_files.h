// Text as the program's files hold it: plain bytes, or UTF-8 or UTF-16 behind a byte-order mark,
// as Windows' INI reader tells them apart; report columns.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace winsvc {

// A file without a byte-order mark is plain bytes: Windows reads one in the ANSI code page
// (`ansi`), the Linux file managers read theirs as UTF-8 (`utf8`); ASCII reads alike in both.
// Behind a mark: UTF-8 (`utf8_bom`, the mark not part of the text) or UTF-16.
enum class TextEncoding { ansi, utf8, utf8_bom, utf16le, utf16be };

struct DecodedText {
    std::string text;  // UTF-8 behind a mark; a plain file's bytes as they are
    TextEncoding encoding;
};

bool is_valid_utf8(std::string_view bytes);

// Whether every character is ASCII, which every code page reads alike.
bool is_ascii(std::string_view text);

// The UTF-8 text in `bytes`, every byte that is not part of a valid sequence dropped.
std::string decode_utf8_lossy(const std::string& bytes);

// The text behind a UTF-16 or UTF-8 byte-order mark (absent when it is not valid there: UTF-16
// of an odd length, UTF-8 that is not strictly valid; an unpaired surrogate of UTF-16 is kept in
// its WTF-8 form, as the program keeps Windows' names); without a mark, the bytes themselves in
// `plain`, ansi or utf8.
std::optional<DecodedText> decode_text(const std::string& bytes, TextEncoding plain = TextEncoding::ansi);

// The bytes of `text` in `encoding`, with the byte-order mark it names: `text` is UTF-8 (WTF-8 for
// UTF-16), or for a plain encoding the bytes to write.
std::string encode_text(const std::string& text, TextEncoding encoding);

// CR LF and a lone CR become LF.
std::string normalise_line_ends(const std::string& text);

// The first line end of `text` (CR LF, LF or CR); CR LF for a text without one.
std::string line_end_of(const std::string& text);

// Real desktop.ini and autorun.inf files are well under a kilobyte: a larger one is not read.
inline constexpr std::uint64_t MAX_TEXT_FILE_BYTES = 1 << 20;

// The bytes of a text file; throws os::Error when it cannot be read and TooLarge when it holds
// more than MAX_TEXT_FILE_BYTES.
class TooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
std::string read_bounded_file(const std::string& path);

// The text with its ASCII letters in lower or upper case: how Windows names compare here.
std::string ascii_lower(std::string text);
std::string ascii_upper(std::string text);

// The text without white space (spaces, tabs, line ends) at either end.
std::string trim(const std::string& text);

// The text padded with spaces to `width` characters (code points); a longer text is kept whole.
std::string pad_right(const std::string& text, std::size_t width);

// 1234567 as "1,234,567".
std::string group_thousands(std::uint64_t value);

// Seconds with one decimal, as the progress lines show them ("0.0", "3.7").
std::string one_decimal(double seconds);

}  // namespace winsvc
