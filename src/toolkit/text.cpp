/*
 * Turns UTF-8 text into runs of glyph indices, one font per run, and measures or draws them. The
 * public functions get a FontChain from chain_for, split the text into lines and pass each to
 * shape, which picks a face for every visible character and sums the widths. Chains are cached by
 * font and DPI, character maps by face and weight, and neither cache drops an entry, so handles
 * and references taken from them stay good. One memory DC serves all measuring, and whoever
 * selects a font into it puts the old one back.
 */
#include "toolkit/text.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <memory>
#include <set>
#include <tuple>

namespace toolkit {

namespace {

// ---- Characters ------------------------------------------------------------------------------

std::u32string code_points(std::string_view utf8) {
    // widen gives UTF-16, where a character beyond the BMP takes two units.
    const std::wstring wide = widen(utf8);
    std::u32string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A half
        // without its partner is kept as it stands.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        out.push_back(c);
    }
    return out;
}

// Characters that only steer how their neighbours look (variation selectors such as the one in
// "⚠️", joiners, tags): they have no glyph of their own and take no room.
bool is_invisible(char32_t c) {
    // The last ranges are control characters. The carriage return of a "\r\n" line end is among
    // them, so it leaves no box.
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF ||
           (c >= 0xE0000 && c <= 0xE01EF) || c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Always yields at least one line: empty text gives one empty line, and "a\n" gives "a" and an
// empty one. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// ---- A face's character map --------------------------------------------------------------------

std::uint16_t u16(const std::string& b, std::size_t at) {
    // Font tables are big-endian. A read past the end gives 0, which lets the CharMap lookups
    // follow offsets from a damaged table without checking each one.
    if (at + 2 > b.size()) return 0;
    return static_cast<std::uint16_t>((static_cast<unsigned char>(b[at]) << 8) |
                                      static_cast<unsigned char>(b[at + 1]));
}
std::uint32_t u32(const std::string& b, std::size_t at) {
    return (std::uint32_t{u16(b, at)} << 16) | u16(b, at + 2);
}

// The Unicode subtable of a 'cmap' table: format 12 (the whole range) where there is one, else
// format 4 (the BMP).
class CharMap {
public:
    // After a 4 byte header come records of 8 bytes: platform, encoding and the subtable's offset.
    // Platform 0 is Unicode, platform 3 is Windows, with encoding 1 for the BMP and 10 for the
    // full range. The first usable subtable of each format is kept; offset 0 can stand for "none
    // found" because the header lies there.
    explicit CharMap(std::string table) : table_(std::move(table)) {
        const std::uint16_t count = u16(table_, 2);
        std::size_t best4 = 0, best12 = 0;
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::size_t record = 4 + std::size_t{i} * 8;
            const std::uint16_t platform = u16(table_, record), encoding = u16(table_, record + 2);
            const std::uint32_t offset = u32(table_, record + 4);
            if (offset >= table_.size()) continue;
            const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
            if (!unicode) continue;
            const std::uint16_t format = u16(table_, offset);
            if (format == 12 && !best12) best12 = offset;
            if (format == 4 && !best4) best4 = offset;
        }
        if (best12) {
            format_ = 12, offset_ = best12;
        } else if (best4) {
            format_ = 4, offset_ = best4;
        }
    }

    bool usable() const { return format_ != 0; }

    // The glyph of a character; 0 (the missing glyph) when the face has none.
    std::uint16_t glyph(char32_t c) const {
        if (format_ == 12) return glyph12(c);
        if (format_ == 4) return c <= 0xFFFF ? glyph4(static_cast<std::uint16_t>(c)) : 0;
        return 0;
    }

private:
    // Binary search over groups of 12 bytes, sorted by character: first, last, and the glyph of
    // the first. In a group that starts at U+1F600 with glyph 500, U+1F603 gets 500 + 3 = 503.
    std::uint16_t glyph12(char32_t c) const {
        const std::uint32_t groups = u32(table_, offset_ + 12);
        std::uint32_t lo = 0, hi = groups;
        while (lo < hi) {
            const std::uint32_t mid = (lo + hi) / 2;
            const std::size_t g = offset_ + 16 + std::size_t{mid} * 12;
            const std::uint32_t start = u32(table_, g), end = u32(table_, g + 4);
            if (c < start) {
                hi = mid;
            } else if (c > end) {
                lo = mid + 1;
            } else {
                return static_cast<std::uint16_t>(u32(table_, g + 8) + (c - start));
            }
        }
        return 0;
    }

    // Four parallel arrays describe the segments: last characters, first characters, deltas and
    // range offsets. The 2 extra bytes before the first characters are padding that the format
    // prescribes.
    std::uint16_t glyph4(std::uint16_t c) const {
        const std::size_t segments = u16(table_, offset_ + 6) / 2;
        const std::size_t ends = offset_ + 14;
        const std::size_t starts = ends + segments * 2 + 2;
        const std::size_t deltas = starts + segments * 2;
        const std::size_t ranges = deltas + segments * 2;
        for (std::size_t i = 0; i < segments; ++i) {
            // Segments are sorted by their last character, so the first one that ends at or after
            // `c` is the only candidate; if it starts after `c`, the face lacks the character.
            if (c > u16(table_, ends + i * 2)) continue;
            const std::uint16_t start = u16(table_, starts + i * 2);
            if (c < start) return 0;
            const std::uint16_t delta = u16(table_, deltas + i * 2);
            const std::uint16_t range = u16(table_, ranges + i * 2);
            // The sum wraps at 16 bits, which is how a delta can be negative: 'A' (65) with delta
            // 65507 gives 65572 - 65536 = 36.
            if (range == 0) return static_cast<std::uint16_t>(c + delta);
            // A range offset counts bytes from its own place in the array, not from the start of
            // the table.
            const std::size_t at = ranges + i * 2 + range + std::size_t(c - start) * 2;
            const std::uint16_t g = u16(table_, at);
            // Glyph 0 means missing and must stay 0; adding the delta would turn it into some
            // other glyph.
            return g ? static_cast<std::uint16_t>(g + delta) : 0;
        }
        return 0;
    }

    std::string table_;
    int format_ = 0;
    std::size_t offset_ = 0;
};

// ---- Faces and fonts ---------------------------------------------------------------------------

HDC measuring_dc() {
    // Made on first use and kept. A font is measured by selecting it here, so each user must
    // restore the previous one before returning.
    static HDC dc = CreateCompatibleDC(nullptr);
    return dc;
}

// Face names are compared without regard to case, so every name is folded before it goes into a
// set or a key.
std::wstring folded(std::wstring_view name) {
    std::wstring out(name);
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
    return out;
}

// Enumerated once, on first use; a font installed later is not noticed until the program restarts.
const std::set<std::wstring>& installed_faces() {
    static const std::set<std::wstring> faces = [] {
        std::set<std::wstring> found;
        LOGFONTW query{};
        query.lfCharSet = DEFAULT_CHARSET;
        EnumFontFamiliesExW(
            measuring_dc(), &query,
            [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param) -> int {
                // Names with a leading '@' are the variants for vertical writing.
                if (font->lfFaceName[0] != L'@')
                    reinterpret_cast<std::set<std::wstring>*>(param)->insert(folded(font->lfFaceName));
                // A nonzero result continues the enumeration.
                return 1;
            },
            reinterpret_cast<LPARAM>(&found), 0);
        return found;
    }();
    return faces;
}

bool installed(std::wstring_view face) {
    return installed_faces().count(folded(face)) > 0;
}

// Stand-ins in order of likeness; the first installed one serves.
const std::vector<std::wstring>& stand_ins(std::string_view family) {
    static const std::vector<std::wstring> ui_faces{L"Segoe UI",    L"Noto Sans", L"Open Sans",
                                                    L"DejaVu Sans", L"Tahoma",    L"Arial"};
    static const std::vector<std::wstring> mono_faces{L"Consolas",         L"Noto Sans Mono",
                                                      L"DejaVu Sans Mono", L"Liberation Mono",
                                                      L"Courier New",      L"Lucida Console"};
    // Any family other than MONO_FACE gets the proportional list, an unknown fixed-width one
    // included.
    return family == MONO_FACE ? mono_faces : ui_faces;
}

// Where the characters that the main face lacks are looked for, in this order.
const std::vector<std::wstring>& fallback_faces() {
    static const std::vector<std::wstring> faces{
        L"Segoe UI Emoji", L"Segoe UI Symbol", L"Symbola",  L"Noto Sans Symbols2", L"Noto Sans Symbols",
        L"Noto Sans Math", L"DejaVu Sans",     L"Segoe UI", L"Noto Sans"};
    return faces;
}

}  // namespace

std::wstring face_for(std::string_view family) {
    const std::wstring wanted = widen(family);
    if (installed(wanted)) return wanted;
    for (const std::wstring& face : stand_ins(family))
        if (installed(face)) return face;
    return wanted;  // the system's own substitute then
}

namespace {

HFONT create_font(const std::wstring& face, int size, bool bold, int dpi) {
    LOGFONTW lf{};
    // A negative height asks for the em size, without the internal leading, which is what points
    // measure: 10 points at 96 DPI give -13.
    lf.lfHeight = -MulDiv(size, dpi, 72);
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfQuality = CLEARTYPE_QUALITY;
    // Cut to 31 characters; the zeroed structure supplies the terminator.
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

// One face's character map (in one weight: a bold file may lack what the regular one has), read
// once from the font itself.
struct Face {
    std::wstring name;
    std::unique_ptr<CharMap> map;  // null when the font has no usable table (a bitmap font)
};

// `sample` must be a font of this face and weight, since the table is read from whatever is
// selected in the DC. It matters only on the first call for a face; later sizes and DPIs share the
// stored map.
Face& face_named(const std::wstring& name, bool bold, HFONT sample) {
    static std::map<std::pair<std::wstring, bool>, std::unique_ptr<Face>> faces;
    auto& slot = faces[{folded(name), bold}];
    if (!slot) {
        slot = std::make_unique<Face>();
        slot->name = name;
        HDC dc = measuring_dc();
        HGDIOBJ old = SelectObject(dc, sample);
        // GetFontData wants the tag's letters in file order, so the first letter goes in the
        // lowest byte.
        constexpr DWORD CMAP = 'c' | ('m' << 8) | ('a' << 16) | ('p' << 24);
        // Without a buffer the call returns the table's size, or GDI_ERROR if the font has no such
        // table.
        const DWORD size = GetFontData(dc, CMAP, 0, nullptr, 0);
        if (size != GDI_ERROR && size > 4) {
            std::string table(size, '\0');
            if (GetFontData(dc, CMAP, 0, table.data(), size) == size) {
                auto map = std::make_unique<CharMap>(std::move(table));
                if (map->usable()) slot->map = std::move(map);
            }
        }
        SelectObject(dc, old);
    }
    return *slot;
}

// A FontSpec at a DPI: the main font first, then the fallback fonts, each made when first needed.
class FontChain {
public:
    FontChain(const FontSpec& spec, int dpi) : size_(spec.size), bold_(spec.bold), dpi_(dpi) {
        names_.push_back(face_for(spec.family));
        // The main face is left out of the fallbacks, as searching it twice would find nothing
        // new.
        for (const std::wstring& face : fallback_faces())
            if (installed(face) && folded(face) != folded(names_[0])) names_.push_back(face);
        // Sized once and never again: member() hands out references that must survive while later
        // members are made, and shape holds several.
        members_.resize(names_.size());
    }

    struct Member {
        HFONT font = nullptr;
        Face* face = nullptr;
        TEXTMETRICW metrics{};
    };

    std::size_t count() const { return names_.size(); }

    const Member& member(std::size_t i) {
        Member& m = members_[i];
        // A null font marks a member not made yet. The font comes first because both the metrics
        // and the character map are read through it.
        if (!m.font) {
            m.font = create_font(names_[i], size_, bold_, dpi_);
            HDC dc = measuring_dc();
            HGDIOBJ old = SelectObject(dc, m.font);
            GetTextMetricsW(dc, &m.metrics);
            SelectObject(dc, old);
            m.face = &face_named(names_[i], bold_, m.font);
        }
        return m;
    }

    // The glyph of `c` in member i, 0 when that face lacks it.
    WORD glyph(std::size_t i, char32_t c) {
        const Member& m = member(i);
        if (m.face->map) return m.face->map->glyph(c);
        if (c > 0xFFFF) return 0;
        // No character map to read: ask GDI, which knows the BMP.
        HDC dc = measuring_dc();
        HGDIOBJ old = SelectObject(dc, m.font);
        const wchar_t ch = static_cast<wchar_t>(c);
        // With this flag GDI reports a missing glyph as 0xFFFF, which is turned into the 0 used
        // elsewhere.
        WORD g = 0xFFFF;
        GetGlyphIndicesW(dc, &ch, 1, &g, GGI_MARK_NONEXISTING_GLYPHS);
        SelectObject(dc, old);
        return g == 0xFFFF ? 0 : g;
    }

private:
    int size_;
    bool bold_;
    int dpi_;
    std::vector<std::wstring> names_;
    std::vector<Member> members_;
};

// The key copies the family name, because a FontSpec only views it. The chains sit behind
// pointers, so their addresses hold as the map grows.
FontChain& chain_for(const FontSpec& spec, int dpi) {
    using Key = std::tuple<std::string, int, bool, int>;
    static std::map<Key, std::unique_ptr<FontChain>> chains;
    auto& slot = chains[Key{std::string(spec.family), spec.size, spec.bold, dpi}];
    if (!slot) slot = std::make_unique<FontChain>(spec, dpi);
    return *slot;
}

// ---- Runs ----------------------------------------------------------------------------------------

struct Run {
    // An index into the FontChain that shaped the run; the glyphs mean nothing in another font.
    std::size_t member = 0;
    std::vector<WORD> glyphs;
    std::u32string chars;
    int width = 0;
};

struct Line {
    std::vector<Run> runs;
    int width = 0, ascent = 0, descent = 0;
    std::u32string missing;
};

// Tries the chain's faces in order for each character and starts a new run whenever the face
// changes. If the main face lacks the middle character of "a★b", three runs result: main,
// fallback, main.
Line shape(FontChain& chain, std::string_view text) {
    Line line;
    // Starting from the main font's metrics gives an empty line its normal height.
    const auto& main = chain.member(0).metrics;
    line.ascent = main.tmAscent;
    line.descent = main.tmDescent;
    for (char32_t c : code_points(text)) {
        // Must come before the invisibility test, which would drop a tab as a control character.
        if (c == U'\t') c = U' ';
        if (is_invisible(c)) continue;
        std::size_t member = 0;
        WORD glyph = 0;
        for (std::size_t i = 0; i < chain.count(); ++i) {
            if ((glyph = chain.glyph(i, c)) != 0) {
                member = i;
                break;
            }
        }
        if (glyph == 0) line.missing.push_back(c);  // drawn as the main face's box
        if (line.runs.empty() || line.runs.back().member != member) line.runs.push_back({member, {}, {}, 0});
        line.runs.back().glyphs.push_back(glyph);
        line.runs.back().chars.push_back(c);
    }
    HDC dc = measuring_dc();
    for (Run& run : line.runs) {
        const auto& m = chain.member(run.member);
        HGDIOBJ old = SelectObject(dc, m.font);
        SIZE size{};
        // Measures by glyph index, as draw_text draws, so both use the same advances.
        GetTextExtentPointI(dc, run.glyphs.data(), static_cast<int>(run.glyphs.size()), &size);
        SelectObject(dc, old);
        run.width = size.cx;
        line.width += size.cx;
        // A taller fallback font raises the whole line, so all its runs can share one baseline.
        line.ascent = std::max<int>(line.ascent, m.metrics.tmAscent);
        line.descent = std::max<int>(line.descent, m.metrics.tmDescent);
    }
    return line;
}

}  // namespace

HFONT font_handle(const FontSpec& spec, int dpi) {
    return chain_for(spec, dpi).member(0).font;
}

// Counts the main font only; a line with fallback characters may come out taller in measure_text.
int line_height(const FontSpec& spec, int dpi) {
    const auto& m = chain_for(spec, dpi).member(0).metrics;
    return m.tmAscent + m.tmDescent;
}

int char_width(const FontSpec& spec, int dpi) {
    return text_width(spec, dpi, "0");
}

int text_width(const FontSpec& spec, int dpi, std::string_view line) {
    return shape(chain_for(spec, dpi), line).width;
}

// The widest line gives the width and the heights add up, so "a\n" is two lines high.
layout::Size measure_text(const FontSpec& spec, int dpi, std::string_view text) {
    FontChain& chain = chain_for(spec, dpi);
    layout::Size size{};
    for (std::string_view part : split_lines(text)) {
        const Line line = shape(chain, part);
        size.width = std::max(size.width, line.width);
        size.height += line.ascent + line.descent;
    }
    return size;
}

void draw_text(HDC dc, const FontSpec& spec, int dpi, std::string_view text, int x, int y, Color fg,
               Justify justify) {
    FontChain& chain = chain_for(spec, dpi);
    std::vector<Line> lines;
    int block_width = 0;
    // All lines are shaped before any is drawn, as justifying needs the widest. In a block of 100,
    // a line of 60 starts 20 further right when centred and 40 when right-justified.
    for (std::string_view part : split_lines(text)) {
        lines.push_back(shape(chain, part));
        block_width = std::max(block_width, lines.back().width);
    }
    const int old_mode = SetBkMode(dc, TRANSPARENT);
    // Baseline alignment lets runs from fonts of different heights stand on one line at the same
    // y.
    const UINT old_align = SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    const COLORREF old_color = SetTextColor(dc, RGB(fg.r, fg.g, fg.b));
    HGDIOBJ old_font = SelectObject(dc, chain.member(0).font);
    for (const Line& line : lines) {
        int pen = x;
        if (justify == Justify::center) pen += (block_width - line.width) / 2;
        if (justify == Justify::right) pen += block_width - line.width;
        const int baseline = y + line.ascent;
        for (const Run& run : line.runs) {
            SelectObject(dc, chain.member(run.member).font);
            // ETO_GLYPH_INDEX makes GDI take the array as glyphs of the selected font, so no
            // further character lookup happens.
            ExtTextOutW(dc, pen, baseline, ETO_GLYPH_INDEX, nullptr,
                        reinterpret_cast<LPCWSTR>(run.glyphs.data()), static_cast<UINT>(run.glyphs.size()),
                        nullptr);
            pen += run.width;
        }
        y += line.ascent + line.descent;
    }
    // Everything changed in the caller's DC is put back, the font included.
    SelectObject(dc, old_font);
    SetTextColor(dc, old_color);
    SetTextAlign(dc, old_align);
    SetBkMode(dc, old_mode);
}

// Shows the text after shaping: tabs appear as spaces and invisible characters are gone.
std::vector<FaceRun> face_runs(const FontSpec& spec, int dpi, std::string_view line) {
    FontChain& chain = chain_for(spec, dpi);
    std::vector<FaceRun> out;
    for (const Run& run : shape(chain, line).runs)
        out.push_back({chain.member(run.member).face->name, run.chars});
    return out;
}

// Keeps the text's order and repeats a character as often as it occurs.
std::u32string missing_characters(const FontSpec& spec, int dpi, std::string_view text) {
    FontChain& chain = chain_for(spec, dpi);
    std::u32string missing;
    for (std::string_view part : split_lines(text)) missing += shape(chain, part).missing;
    return missing;
}

}  // namespace toolkit
