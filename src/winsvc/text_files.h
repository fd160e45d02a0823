// Text as the program's files hold it: UTF-8, or UTF-16 with or without a byte-order mark as
// Windows itself writes desktop.ini files; line ends normalised on reading; report columns.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace winsvc {

// utf8_bom: UTF-8 behind its byte-order mark, which the text itself does not hold. The _bare
// kinds are UTF-16 without one.
enum class TextEncoding { utf8, utf8_bom, utf16le, utf16be, utf16le_bare, utf16be_bare };

struct DecodedText {
    std::string text;  // UTF-8
    TextEncoding encoding;
};

bool is_valid_utf8(std::string_view bytes);

// Whether every character is ASCII, which every code page reads alike.
bool is_ascii(std::string_view text);

// The UTF-8 text in `bytes`, every byte that is not part of a valid sequence dropped.
std::string decode_utf8_lossy(const std::string& bytes);

// UTF-16 or UTF-8 behind its byte-order mark; without one, UTF-16 when at least a quarter of its
// characters have a zero byte on the same side (each ASCII character in UTF-16 has one), otherwise
// UTF-8; absent when the bytes are neither (UTF-8 text holds no zero byte).
std::optional<DecodedText> decode_text(const std::string& bytes);

// The bytes of `text` (UTF-8) in `encoding`, with the byte-order mark it names.
std::string encode_text(const std::string& text, TextEncoding encoding);

// CR LF and a lone CR become LF.
std::string normalise_line_ends(const std::string& text);

// The first line end of `text` (CR LF, LF or CR); CR LF for a text without one.
std::string line_end_of(const std::string& text);

// The text with each LF replaced by `line_end`.
std::string with_line_ends(const std::string& text, const std::string& line_end);

// Real desktop.ini and autorun.inf files are well under a kilobyte: a larger one is not read.
inline constexpr std::uint64_t MAX_TEXT_FILE_BYTES = 1 << 20;

// The bytes of a text file; throws os::Error when it cannot be read and TooLarge when it holds
// more than MAX_TEXT_FILE_BYTES.
class TooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
std::string read_bounded_file(const std::string& path);

// Reads a file as text (see decode_text) with its line ends normalised; throws as
// read_bounded_file does and std::runtime_error when it is neither UTF-16 nor UTF-8.
std::string read_text_file(const std::string& path);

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
