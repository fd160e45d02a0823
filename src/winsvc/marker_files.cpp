#include "winsvc/marker_files.h"

#include "platform/os.h"

namespace winsvc {

namespace {

struct Line {
    std::string text;
    std::string section;  // the section it stands in, lower case; "" before the first header
    bool header = false;
};

// "[Name]" with white space around it gives "name".
std::optional<std::string> header_name(const std::string& line) {
    const std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
    return ascii_lower(trim(t.substr(1, t.size() - 2)));
}

// The lines of a text, the line end after the last one not counted as another line.
std::vector<Line> lines_of(const std::string& text) {
    std::vector<Line> lines;
    std::string section;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        Line line{text.substr(start, end - start), section};
        if (const auto name = header_name(line.text)) {
            section = line.section = *name;
            line.header = true;
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The key of "Key = value" (lower case) and its value, both trimmed; absent for a line without "=".
std::optional<std::pair<std::string, std::string>> entry_of(const Line& line) {
    const std::size_t equals = line.text.find('=');
    if (line.header || equals == std::string::npos) return std::nullopt;
    return std::pair{ascii_lower(trim(line.text.substr(0, equals))), trim(line.text.substr(equals + 1))};
}

bool is_own(const Line& line, const std::vector<OwnEntry>& entries) {
    const auto entry = entry_of(line);
    if (!entry) return false;
    for (const OwnEntry& own : entries)
        if (line.section == ascii_lower(own.section) && entry->first == ascii_lower(own.key) &&
            (!own.value || entry->second == *own.value))
            return true;
    return false;
}

}  // namespace

MarkerText read_marker(const std::string& path) {
    auto decoded = decode_text(read_bounded_file(path));
    if (!decoded) throw NotText("'" + path + "' is neither UTF-8 nor UTF-16 text; left as it is");
    return {normalise_line_ends(decoded->text), decoded->encoding, line_end_of(decoded->text)};
}

std::string marker_bytes(const std::string& text, const MarkerText& marker, TextEncoding encoding) {
    const std::string lines = with_line_ends(text, marker.line_end);
    const std::string bytes = encode_text(lines, encoding);
    // Without a mark the bytes can read back otherwise: UTF-16 is known by its ASCII, which the
    // text may have lost, and a text that now begins with U+FEFF would lose it as a mark. Such a
    // text is stored with the mark of its encoding.
    const auto again = decode_text(bytes);
    if (again && again->text == lines) return bytes;
    const TextEncoding marked = encoding == TextEncoding::utf8           ? TextEncoding::utf8_bom
                                : encoding == TextEncoding::utf16le_bare ? TextEncoding::utf16le
                                : encoding == TextEncoding::utf16be_bare ? TextEncoding::utf16be
                                                                         : encoding;
    return encode_text(lines, marked);
}

std::optional<std::string> value_of(const std::string& text, const std::string& section, const std::string& key) {
    for (const Line& line : lines_of(text)) {
        const auto entry = entry_of(line);
        if (entry && line.section == ascii_lower(section) && entry->first == ascii_lower(key)) return entry->second;
    }
    return std::nullopt;
}

std::string without_entries(const std::string& text, const std::vector<OwnEntry>& entries) {
    std::vector<Line> kept;
    for (Line& line : lines_of(text))
        if (!is_own(line, entries)) kept.push_back(std::move(line));

    // Drop each header of our sections that is followed by nothing but blank lines.
    std::vector<bool> dropped(kept.size(), false);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!kept[i].header) continue;
        bool ours = false;
        for (const OwnEntry& own : entries) ours = ours || kept[i].section == ascii_lower(own.section);
        std::size_t end = i + 1;
        while (end < kept.size() && !kept[end].header && trim(kept[end].text).empty()) ++end;
        if (ours && (end == kept.size() || kept[end].header))
            for (std::size_t k = i; k < end; ++k) dropped[k] = true;
    }
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!dropped[i]) out += kept[i].text + "\n";
    if (!text.ends_with('\n') && !out.empty()) out.pop_back();
    return out;
}

std::string as_rewritten(const std::string& text) {
    std::vector<Line> lines = lines_of(text);
    std::size_t first = 0, last = lines.size();
    while (first < last && trim(lines[first].text).empty()) ++first;
    while (last > first && trim(lines[last - 1].text).empty()) --last;
    std::string out;
    for (std::size_t i = first; i < last; ++i) out += lines[i].text + "\n";
    return out;
}

bool is_blank(const std::string& text) {
    return trim(text).empty();
}

std::string with_settings(const std::string& text, const std::string& section,
                          const std::vector<Setting>& settings, const std::string& line_end) {
    const std::string name = ascii_lower(section);
    std::vector<Line> lines = lines_of(text);
    std::vector<bool> present(settings.size(), false);
    std::vector<Line> kept;
    for (Line& line : lines) {
        bool replaced = false;
        if (const auto entry = entry_of(line); entry && line.section == name) {
            for (std::size_t k = 0; k < settings.size(); ++k) {
                if (entry->first != ascii_lower(settings[k].key)) continue;
                if (settings[k].keep_existing)
                    present[k] = true;
                else
                    replaced = true;
            }
        }
        if (!replaced) kept.push_back(std::move(line));
    }

    std::vector<std::string> ours;
    for (std::size_t k = 0; k < settings.size(); ++k)
        if (!present[k]) ours.push_back(settings[k].key + "=" + settings[k].value);

    std::vector<std::string> out;
    bool placed = false;
    for (const Line& line : kept) {
        out.push_back(line.text);
        if (!placed && line.header && line.section == name) {
            out.insert(out.end(), ours.begin(), ours.end());
            placed = true;
        }
    }
    if (!placed) {
        ours.insert(ours.begin(), "[" + section + "]");
        out.insert(out.begin(), ours.begin(), ours.end());
    }
    std::string joined;
    for (const std::string& line : out) {
        joined += line;
        joined += line_end;
    }
    return joined;
}

TextEncoding encoding_for(TextEncoding original, const std::string& added) {
    return original == TextEncoding::utf8 && !is_ascii(added) ? TextEncoding::utf16le : original;
}

}  // namespace winsvc
