// UTF-8 inside the program, UTF-16 at the Win32 calls; and the system's own text for an error code.
// A library of its own, as the windowing toolkit uses it too.
//
// The UTF-8 is widened to WTF-8 so that every UTF-16 string Windows hands us comes back unchanged
// when we hand it to Windows again: a file name may hold an unpaired surrogate, and such a name
// must still open that file. A surrogate pair is the usual four-byte form; an unpaired surrogate
// is its own three-byte form (ED A0..BF xx), which strict UTF-8 readers refuse. The conversions
// are portable, so that their rules and the lengths they give are tested natively too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace os::win32 {

// The UTF-16 of UTF-8 or WTF-8 text. A three-byte surrogate form gives that unit (so two texts
// joined give what their UTF-16 joined gives, a pair where a high half meets a low one); anything
// else that is no UTF-8 gives one U+FFFD for each maximal ill-formed part, as Unicode recommends.
std::u16string to_utf16(std::string_view text);

// How many UTF-16 units to_utf16 gives for the text: what Windows counts a length in.
std::size_t utf16_length(std::string_view text);

// WTF-8 of any UTF-16, which to_utf16 turns back into exactly those units.
std::string from_utf16(std::u16string_view text);

#ifdef _WIN32
// to_utf16 and from_utf16 for the Win32 calls, whose wchar_t is a UTF-16 unit.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view utf16);

// FormatMessageW's text for a Windows error code, without its line end; "Error {code}." when
// the system has no text for it.
std::string system_message(unsigned long code);
#endif

}  // namespace os::win32
