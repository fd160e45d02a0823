#include "winsvc/json_text.h"

#include "platform/win32/text.h"
#include "winsvc/text_files.h"

namespace winsvc {

namespace {

using Kind = JsonValue::Kind;

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<JsonValue> document() {
        JsonValue value;
        if (!read_value(value, 0)) return std::nullopt;
        skip_space();
        if (at_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;

    bool more() const { return at_ < text_.size(); }
    char peek() const { return more() ? text_[at_] : '\0'; }

    void skip_space() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
    }

    bool take(char c) {
        skip_space();
        if (peek() != c) return false;
        ++at_;
        return true;
    }

    bool take_word(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    bool read_value(JsonValue& value, int depth) {
        if (depth > MAX_JSON_DEPTH) return false;
        skip_space();
        const std::size_t start = at_;
        switch (peek()) {
            case '{':
                value.kind = Kind::object;
                return read_object(value, depth);
            case '[':
                value.kind = Kind::array;
                return read_array(value, depth);
            case '"':
                value.kind = Kind::string;
                return read_string(value.text);
            case 'n':
                value.kind = Kind::null;
                return take_word("null");
            case 't':
            case 'f':
                value.kind = Kind::boolean;
                if (!take_word("true") && !take_word("false")) return false;
                value.text = std::string(text_.substr(start, at_ - start));
                return true;
            default:
                value.kind = Kind::number;
                if (!read_number()) return false;
                value.text = std::string(text_.substr(start, at_ - start));
                return true;
        }
    }

    bool read_object(JsonValue& value, int depth) {
        ++at_;
        if (take('}')) return true;
        do {
            std::string name;
            skip_space();
            if (peek() != '"' || !read_string(name) || !take(':')) return false;
            JsonValue member;
            if (!read_value(member, depth + 1)) return false;
            value.members.push_back({std::move(name), std::move(member)});
        } while (take(','));
        return take('}');
    }

    bool read_array(JsonValue& value, int depth) {
        ++at_;
        if (take(']')) return true;
        do {
            JsonValue item;
            if (!read_value(item, depth + 1)) return false;
            value.items.push_back(std::move(item));
        } while (take(','));
        return take(']');
    }

    bool digits() {
        const std::size_t start = at_;
        while (peek() >= '0' && peek() <= '9') ++at_;
        return at_ > start;
    }

    bool read_number() {
        if (peek() == '-') ++at_;
        if (peek() == '0') {
            ++at_;
        } else if (!digits()) {
            return false;
        }
        if (peek() == '.') {
            ++at_;
            if (!digits()) return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!digits()) return false;
        }
        return true;
    }

    bool read_hex4(char16_t& unit) {
        if (at_ + 4 > text_.size()) return false;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            const unsigned digit = c >= '0' && c <= '9'   ? c - '0'
                                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                          : 16;
            if (digit == 16) return false;
            value = value * 16 + digit;
        }
        unit = static_cast<char16_t>(value);
        return true;
    }

    // A run of \u escapes is gathered as UTF-16, so that a surrogate pair becomes one character.
    bool read_string(std::string& out) {
        ++at_;
        std::u16string units;
        const auto flush_units = [&] {
            out += os::win32::from_utf16(units);
            units.clear();
        };
        while (more()) {
            const char c = text_[at_++];
            if (c == '"') {
                flush_units();
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                flush_units();
                out += c;
                continue;
            }
            const char escape = peek();
            ++at_;
            if (escape == 'u') {
                char16_t unit;
                if (!read_hex4(unit)) return false;
                units += unit;
                continue;
            }
            flush_units();
            switch (escape) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                default:
                    return false;
            }
        }
        return false;
    }
};

}  // namespace

const JsonValue* JsonValue::member(std::string_view name) const {
    if (kind != Kind::object) return nullptr;
    for (const auto& [key, value] : members)
        if (key == name) return &value;
    return nullptr;
}

std::optional<std::string> JsonValue::string() const {
    if (kind != Kind::string) return std::nullopt;
    return text;
}

std::optional<JsonValue> parse_json(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (!is_valid_utf8(text)) return std::nullopt;
    return Reader(text).document();
}

}  // namespace winsvc
