// A small reader of JSON (RFC 8259) for the settings files of other programs that the program only
// looks into. What it is given is outside input: nothing in it can make the reader fail other than
// by answering that the text is no JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsvc {

struct JsonMember;

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    // A string's text in UTF-8 (WTF-8 for an unpaired \u surrogate); a number or a boolean as
    // written.
    std::string text;
    std::vector<JsonValue> items;                            // an array's
    std::vector<JsonMember> members;  // an object's, in their order

    // The first member of that name of an object; null for any other value.
    const JsonValue* member(std::string_view name) const;
    // The text of a string; absent for any other value.
    std::optional<std::string> string() const;
};

// Named apart from std::pair, whose members must be complete where JsonValue declares them.
struct JsonMember {
    std::string name;
    JsonValue value;
};

// Nesting deeper than this is refused, so that a hostile file cannot exhaust the stack.
inline constexpr int MAX_JSON_DEPTH = 64;

// The value that `text` holds, white space around it allowed; absent when it is no JSON (or is
// nested too deeply).
std::optional<JsonValue> parse_json(std::string_view text);

}  // namespace winsvc
