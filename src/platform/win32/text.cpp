/*
 * Converts text between the program's UTF-8 and UTF-16, and fetches the system's message for an
 * error code. One decoder walks the bytes and hands each UTF-16 unit to a callback, so building a
 * string and counting its length follow the same rules. One encoder does the reverse for both
 * char16_t and wchar_t text. Neither direction fails on malformed input.
 */
#include "platform/win32/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace os::win32 {

namespace {

// Invalid sequences become U+FFFD rather than failing: a name we were given must still reach
// the call that will report it. The byte ranges are Unicode's table of well-formed UTF-8, with
// ED taking the whole 80..BF after it so that surrogates pass.
template <class Emit>
void decode(std::string_view text, Emit&& emit) {
    // Plain char may be signed; without the unsigned char step, bytes from 0x80 up could turn into
    // huge values and miss every range below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(text[k])); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned lead = byte(i);
        if (lead < 0x80) {
            emit(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        // These bounds are narrowed for the second byte only; the loop widens them again after it.
        unsigned cp = 0, low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;  // no overlong forms
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
            if (lead == 0xF0) low = 0x90;   // no overlong forms
            if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
        } else {
            // A stray continuation byte, C0, C1 or F5..FF cannot start a sequence, so it is
            // replaced alone.
            emit(0xFFFD);
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < length && i + k < text.size(); ++k) {
            const unsigned next = byte(i + k);
            if (next < low || next > high) break;
            cp = (cp << 6) | (next & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        // Only the accepted bytes are skipped, so the byte that broke a sequence is read again as
        // a lead: E2 82 41 gives U+FFFD, then "A".
        i += k;
        if (k < length) {
            emit(0xFFFD);
        } else if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction: the top bits 0x3D give D83D, the low
            // ten 0x200 give DE00.
            emit(0xD800 + ((cp - 0x10000) >> 10));
            emit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            emit(cp);
        }
    }
}

template <class Unit>
std::string encode(std::basic_string_view<Unit> text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned cp = static_cast<char16_t>(text[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
            const unsigned next = static_cast<char16_t>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        // An unpaired surrogate falls to the three-byte form like any other unit below 0x10000.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // A lone D800 comes out as ED A0 80, which decode accepts and turns back into D800.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace

std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input, as no sequence gives more units than it has bytes.
    out.reserve(text.size());
    decode(text, [&](unsigned unit) { out += static_cast<char16_t>(unit); });
    return out;
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    decode(text, [&](unsigned) { ++units; });
    return units;
}

std::string from_utf16(std::u16string_view text) {
    return encode(text);
}

#ifdef _WIN32

static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring widen(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    decode(text, [&](unsigned unit) { out += static_cast<wchar_t>(unit); });
    return out;
}

std::string narrow(std::wstring_view utf16) {
    return encode(utf16);
}

std::string system_message(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to its own allocation, hence the cast of the
    // pointer's address; LocalFree must release it. On failure the length is 0.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", length);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) return "Error " + std::to_string(code) + ".";
    return narrow(text);
}

#endif

}  // namespace os::win32
