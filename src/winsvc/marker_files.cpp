#include "winsvc/marker_files.h"

#include "platform/os.h"

namespace winsvc {

namespace {

// The white space Windows' INI reader trims: the ASCII control spaces, space and Ctrl-Z.
bool is_ini_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1A';
}

std::string_view ini_trim(std::string_view text) {
    while (!text.empty() && is_ini_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ini_space(text.back())) text.remove_suffix(1);
    return text;
}

// A name as it is compared: up to a NUL, ASCII letters in lower case.
std::string compared_name(std::string_view name) {
    return ascii_lower(std::string(name.substr(0, name.find('\0'))));
}

struct Line {
    std::size_t begin = 0, end = 0, next = 0;  // the text [begin, end), its line end up to next
    enum class Kind { blank, header, key } kind = Kind::blank;
    std::string name;                          // the header's or the key's name, as compared
    std::optional<std::string_view> value;     // a key's text after "=", trimmed
    std::size_t section = 0;                   // the header it stands under (0: before the first)
    bool first_of_name = true;                 // its section is the first of its name
};

struct Parsed {
    std::vector<Line> lines;
    std::vector<std::string> sections{""};  // the name of each section, 0 being before any header
};

// Names in UTF-8, a plain file's read in the ANSI code page as Windows reads them.
Parsed parse(const std::string& text, TextEncoding encoding) {
    const auto name_of = [&](std::string_view name) {
        return compared_name(encoding == TextEncoding::ansi ? os::ansi_to_utf8(name) : std::string(name));
    };
    Parsed parsed;
    std::vector<bool> first_of_name{true};
    for (std::size_t start = 0; start < text.size();) {
        Line line;
        line.begin = start;
        line.end = std::min(text.find_first_of("\r\n", start), text.size());
        line.next = line.end;
        if (line.next < text.size()) line.next += text.compare(line.next, 2, "\r\n") == 0 ? 2 : 1;
        start = line.next;

        const std::string_view t = ini_trim(std::string_view(text).substr(line.begin, line.end - line.begin));
        const std::size_t close = t.rfind(']');
        if (t.starts_with('[') && close != std::string_view::npos) {
            line.kind = Line::Kind::header;
            line.name = name_of(ini_trim(t.substr(1, close - 1)));
            bool first = true;
            for (const std::string& name : parsed.sections) first = first && name != line.name;
            parsed.sections.push_back(line.name);
            first_of_name.push_back(first);
        } else if (!t.empty()) {
            line.kind = Line::Kind::key;
            const std::size_t equals = t.find('=');
            line.name = name_of(ini_trim(t.substr(0, equals)));
            if (equals != std::string_view::npos) line.value = ini_trim(t.substr(equals + 1));
        }
        line.section = parsed.sections.size() - 1;
        line.first_of_name = first_of_name.back();
        parsed.lines.push_back(line);
    }
    return parsed;
}

const std::string& section_of(const Parsed& parsed, const Line& line) {
    return parsed.sections[line.section];
}

bool is_own(const Parsed& parsed, const Line& line, const std::vector<OwnEntry>& entries) {
    if (line.kind != Line::Kind::key) return false;
    for (const OwnEntry& own : entries)
        if (section_of(parsed, line) == compared_name(own.section) && line.name == compared_name(own.key) &&
            (!own.value || line.value.value_or("") == *own.value))
            return true;
    return false;
}

// The text of the lines kept, each with its own line end.
std::string joined(const std::string& text, const Parsed& parsed, const std::vector<bool>& kept) {
    std::string out;
    for (std::size_t i = 0; i < parsed.lines.size(); ++i)
        if (kept[i]) out.append(text, parsed.lines[i].begin, parsed.lines[i].next - parsed.lines[i].begin);
    return out;
}

// A plain file's new text as it is stored: one that now begins with a byte-order mark would be
// read in another encoding, so a line end stays before it.
MarkerText still_plain(std::string text, const MarkerText& marker) {
    const bool marked = marker.encoding != TextEncoding::ansi && marker.encoding != TextEncoding::utf8;
    if (!marked) {
        const auto again = decode_text(text, marker.encoding);
        if (!again || again->encoding != marker.encoding) text.insert(0, line_end_of(marker.text));
    }
    return {std::move(text), marker.encoding};
}

bool ends_open(const std::string& text) {
    return !text.empty() && text.back() != '\n' && text.back() != '\r';
}

}  // namespace

MarkerText marker_of(const std::string& bytes, TextEncoding plain) {
    auto decoded = decode_text(bytes, plain);
    if (!decoded) throw NotText("it is not valid text behind its byte-order mark");
    return {std::move(decoded->text), decoded->encoding};
}

MarkerText read_marker(const std::string& path, TextEncoding plain) {
    try {
        return marker_of(read_bounded_file(path), plain);
    } catch (const NotText&) {
        throw NotText("'" + path + "' is not valid text behind its byte-order mark; left as it is");
    }
}

std::string marker_bytes(const MarkerText& marker) {
    return encode_text(marker.text, marker.encoding);
}

std::string text_as_read(const MarkerText& marker) {
    return normalise_line_ends(marker.encoding == TextEncoding::ansi ? os::ansi_to_utf8(marker.text) : marker.text);
}

std::optional<std::string> value_of(const MarkerText& marker, const std::string& section, const std::string& key) {
    const Parsed parsed = parse(marker.text, marker.encoding);
    const std::string wanted_section = compared_name(section), wanted_key = compared_name(key);
    for (const Line& line : parsed.lines) {
        if (line.kind != Line::Kind::key || !line.first_of_name || section_of(parsed, line) != wanted_section ||
            line.name != wanted_key)
            continue;
        if (!line.value) return std::nullopt;
        std::string_view value = line.value->substr(0, line.value->find('\0'));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return marker.encoding == TextEncoding::ansi ? os::ansi_to_utf8(value) : std::string(value);
    }
    return std::nullopt;
}

std::string icon_file_of(const std::string& location) {
    std::string path = location;
    if (const std::size_t comma = path.rfind(','); comma != std::string::npos) {
        const std::string index = trim(path.substr(comma + 1));
        const std::size_t sign = index.starts_with('-') ? 1 : 0;
        if (index.size() > sign && index.find_first_not_of("0123456789", sign) == std::string::npos)
            path.resize(comma);
    }
    path = trim(path);
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
    return path;
}

MarkerText without_entries(const MarkerText& marker, const std::vector<OwnEntry>& entries) {
    const Parsed parsed = parse(marker.text, marker.encoding);
    const auto& lines = parsed.lines;
    std::vector<bool> kept(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) kept[i] = !is_own(parsed, lines[i], entries);

    // A header of ours with nothing but blank lines left under it goes with them, unless a later
    // section of its name would then be the one Windows reads.
    // From the last header up, so that a later section that goes exposes none.
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (lines[i].kind != Line::Kind::header) continue;
        bool ours = false;
        for (const OwnEntry& own : entries) ours = ours || lines[i].name == compared_name(own.section);
        if (!ours) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && lines[end].kind != Line::Kind::header &&
               (!kept[end] || lines[end].kind == Line::Kind::blank))
            ++end;
        if (end < lines.size() && lines[end].kind != Line::Kind::header) continue;
        bool later = false;
        for (std::size_t k = end; k < lines.size(); ++k)
            later = later || (kept[k] && lines[k].kind == Line::Kind::header && lines[k].name == lines[i].name);
        if (!later)
            for (std::size_t k = i; k < end; ++k) kept[k] = false;
    }
    return still_plain(joined(marker.text, parsed, kept), marker);
}

MarkerText as_rewritten(const MarkerText& marker) {
    const Parsed parsed = parse(marker.text, marker.encoding);
    std::size_t first = 0, last = parsed.lines.size();
    while (first < last && parsed.lines[first].kind == Line::Kind::blank) ++first;
    while (last > first && parsed.lines[last - 1].kind == Line::Kind::blank) --last;
    std::vector<bool> kept(parsed.lines.size(), false);
    for (std::size_t i = first; i < last; ++i) kept[i] = true;
    return still_plain(joined(marker.text, parsed, kept), marker);
}

bool is_blank(const MarkerText& marker) {
    for (const Line& line : parse(marker.text, marker.encoding).lines)
        if (line.kind != Line::Kind::blank) return false;
    return true;
}

MarkerText with_settings(const MarkerText& marker, const std::string& section, const std::vector<Setting>& settings) {
    MarkerText source = marker;
    std::string added;
    for (const Setting& setting : settings) added += setting.key + setting.value;
    // Windows would read a plain file's new letters in the ANSI code page: the file becomes
    // UTF-16, and its text is what Windows read in it. A name with an unpaired surrogate (valid
    // in a Windows file name) has no UTF-8: UTF-16 holds it too.
    if (!is_ascii(added) && source.encoding == TextEncoding::ansi)
        source = {os::ansi_to_utf8(source.text), TextEncoding::utf16le};
    if (!is_valid_utf8(added) && source.encoding == TextEncoding::utf8_bom) source.encoding = TextEncoding::utf16le;

    const std::string name = compared_name(section);
    const std::string line_end = line_end_of(source.text);
    const Parsed parsed = parse(source.text, source.encoding);
    const auto& lines = parsed.lines;
    std::vector<bool> kept(lines.size(), true), present(settings.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Line::Kind::key || section_of(parsed, lines[i]) != name) continue;
        for (std::size_t k = 0; k < settings.size(); ++k) {
            if (lines[i].name != compared_name(settings[k].key)) continue;
            if (!settings[k].keep_existing)
                kept[i] = false;
            else if (lines[i].first_of_name)
                present[k] = true;
        }
    }
    std::string ours;
    for (std::size_t k = 0; k < settings.size(); ++k)
        if (!present[k]) ours += settings[k].key + "=" + settings[k].value + line_end;

    // Under the first header of the section; else a new section before the first header (the
    // lines above it stay outside any section) or, in a file without one, at the end.
    std::size_t at = lines.size();
    bool found = false;
    for (std::size_t i = 0; i < lines.size() && !found; ++i)
        if (lines[i].kind == Line::Kind::header && lines[i].name == name) at = i, found = true;
    if (!found) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == Line::Kind::header) {
                at = i;
                break;
            }
        ours = "[" + section + "]" + line_end + ours;
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == at && !found) text += ours;
        if (kept[i]) text.append(source.text, lines[i].begin, lines[i].next - lines[i].begin);
        if (i == at && found) {
            if (ends_open(text)) text += line_end;
            text += ours;
        }
    }
    if (at == lines.size()) {
        if (ends_open(text)) text += line_end;
        text += ours;
    }
    return still_plain(std::move(text), source);
}

}  // namespace winsvc
