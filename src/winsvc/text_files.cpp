/*
 * Reads small text files whole, tells their encoding by the byte-order mark and turns text back
 * into bytes, with helpers for letter case, trimming and report columns. The encoding that
 * decode_text returns lets encode_text write the same mark and byte order again. The strict UTF-8
 * check and the lossy decoding both step through the bytes with utf8_sequence, so they agree on
 * what is valid.
 */
#include "winsvc/text_files.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/os.h"
#include "platform/win32/text.h"

namespace winsvc {

namespace {

// The length of the valid UTF-8 sequence at `i`, or 0 when there is none.
std::size_t utf8_sequence(std::string_view bytes, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    // The lead byte's high bits give the length; a stray continuation byte (10xxxxxx) or a lead
    // from 0xF8 up gives 0.
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || i + length > bytes.size()) return 0;
    // The mask keeps the lead's payload bits: E2 82 AC goes 0x2, 0x82, 0x20AC. For one byte it
    // also cuts bit 6, which is harmless as cp is checked only for longer sequences.
    unsigned int cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) >> 6) != 0x2) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // No overlong forms, surrogates or code points past U+10FFFF.
    static constexpr unsigned int smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 AF would give 0x2F, below the 0x80 that two bytes must reach, so it is refused as
    // overlong.
    if (length > 1 && (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    return length;
}

// UTF-16 units as bytes in the order of `little_endian`, and back; the text is WTF-8, so that a
// UTF-16 file's unpaired surrogate (Windows reads one as it is) comes back as it was.
std::string utf16_bytes(std::u16string_view units, bool little_endian) {
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t unit : units) {
        const char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
        out += little_endian ? lo : hi;
        out += little_endian ? hi : lo;
    }
    return out;
}

std::u16string utf16_units(std::string_view bytes, bool little_endian) {
    // An odd last byte would be dropped here; decode_text refuses odd lengths before calling.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i + (little_endian ? 0 : 1)]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + (little_endian ? 1 : 0)]);
        units[i] = static_cast<char16_t>(hi << 8 | lo);
    }
    return units;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8_sequence(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string decode_utf8_lossy(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8_sequence(bytes, i);
        text.append(bytes, i, length);
        // After an invalid byte the scan moves on by one only, so valid text right behind a broken
        // lead is kept: 61 E2 62 gives "ab".
        i += length ? length : 1;
    }
    return text;
}

std::optional<DecodedText> decode_text(const std::string& bytes, TextEncoding plain) {
    const std::string_view view = bytes;
    // The marks in the order Windows' INI reader looks for them.
    if (view.starts_with("\xEF\xBB\xBF")) {
        if (!is_valid_utf8(view.substr(3))) return std::nullopt;
        return DecodedText{bytes.substr(3), TextEncoding::utf8_bom};
    }
    for (bool little_endian : {true, false}) {
        if (view.starts_with(little_endian ? "\xFF\xFE" : "\xFE\xFF")) {
            // The mark is two bytes itself, so the whole file's parity is that of its text.
            if (view.size() % 2) return std::nullopt;
            return DecodedText{os::win32::from_utf16(utf16_units(view.substr(2), little_endian)),
                               little_endian ? TextEncoding::utf16le : TextEncoding::utf16be};
        }
    }
    // Plain bytes are not checked, even when `plain` is utf8; a caller that needs valid UTF-8 has
    // to test for it.
    return DecodedText{bytes, plain};
}

std::string encode_text(const std::string& text, TextEncoding encoding) {
    if (encoding == TextEncoding::ansi || encoding == TextEncoding::utf8) return text;
    if (encoding == TextEncoding::utf8_bom) return "\xEF\xBB\xBF" + text;
    const bool little_endian = encoding == TextEncoding::utf16le;
    // The mark passes through the same byte ordering as the text, so U+FEFF comes out as FF FE or
    // FE FF to match.
    return utf16_bytes(u"\uFEFF" + os::win32::to_utf16(text), little_endian);
}

std::string normalise_line_ends(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else {
            out += '\n';
            // Skips the LF of a pair, so CR LF gives one line end while CR CR gives two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        }
    }
    return out;
}

std::string line_end_of(const std::string& text) {
    const std::size_t end = text.find_first_of("\r\n");
    // compare stops at the end of the text, so a final lone CR does not match and is returned as
    // it is.
    if (end == std::string::npos || text.compare(end, 2, "\r\n") == 0) return "\r\n";
    return text.substr(end, 1);
}

std::string read_bounded_file(const std::string& path) {
    const auto refuse = [&] {
        throw TooLarge("'" + path + "' is larger than 1 MiB, which no desktop.ini or autorun.inf is; left as it is");
    };
    // Measured before reading; a missing file is left to read_file to report.
    if (os::is_file(path) && os::file_size(path) > MAX_TEXT_FILE_BYTES) refuse();
    std::string bytes = os::read_file(path);
    // Checked again because the file may have grown since it was measured; exactly 1 MiB still
    // passes.
    if (bytes.size() > MAX_TEXT_FILE_BYTES) refuse();
    return bytes;
}

std::string ascii_lower(std::string text) {
    // Bytes from 0x80 up stay as they are, so UTF-8 sequences remain whole and the length never
    // changes.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string ascii_upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string trim(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    // A character other than white space was found above, so the search from the end finds one
    // too.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string pad_right(const std::string& text, std::size_t width) {
    std::size_t characters = 0;
    // Counts every byte but UTF-8 continuation bytes (10xxxxxx), so a two-byte letter takes one
    // column.
    for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return characters >= width ? text : text + std::string(width - characters, ' ');
}

std::string group_thousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right, so a comma put in never shifts the places still to come: 1234567
    // becomes 1234,567, then 1,234,567. Stopping at three digits avoids a leading comma.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string one_decimal(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

}  // namespace winsvc
