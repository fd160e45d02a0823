#include "icon_images/recolour.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace icon_images {
namespace {

// The 8-bit codes in linear light, and the linear values half-way between neighbouring codes: a
// linear value v encodes to the number of midpoints at or below it, which is the exact rounding of
// the transfer function. The lookup by 4096ths finds the code a step below at most, because no two
// midpoints lie closer than 1 / (255 × 12.92) > 1/4096.
struct TransferTables {
    std::array<float, 256> linear;
    std::array<float, 256> midpoint;  // between code i and i + 1; above every value for 255
    std::array<std::uint8_t, 4097> code;

    TransferTables() {
        for (int i = 0; i < 256; ++i) {
            linear[i] = float(srgb_to_linear(i / 255.0));
            midpoint[i] = i < 255 ? float(srgb_to_linear((i + 0.5) / 255.0)) : 2.0f;
        }
        int c = 0;
        for (int i = 0; i <= 4096; ++i) {
            while (c < 255 && midpoint[c] <= i / 4096.0f) ++c;
            code[i] = std::uint8_t(c);
        }
    }

    std::uint8_t encode(float v) const {
        v = std::clamp(v, 0.0f, 1.0f);
        const std::uint8_t below = code[int(v * 4096.0f)];
        return std::uint8_t(below + (v >= midpoint[below]));
    }
};

const TransferTables& tables() {
    static const TransferTables t;
    return t;
}

// The cube root of a non-negative float: a first guess from the exponent's bits, then three Newton
// steps (its error falls from a few percent to below a float's precision). Loops of it vectorise,
// where std::cbrt would be a call per value.
inline float cube_root(float x) {
    float y = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) / 3 + 0x2a5137a0u);
    for (int i = 0; i < 3; ++i) y = (2.0f * y + x / (y * y)) * (1.0f / 3.0f);
    return y;
}

inline OkLab lab_of_linear(float r, float g, float b) {
    const float l = cube_root(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    const float m = cube_root(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    const float s = cube_root(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
            1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
            0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

struct Linear {
    float r, g, b;
};

inline Linear linear_of_lab(OkLab lab) {
    const float l = lab.L + 0.3963377774f * lab.a + 0.2158037573f * lab.b;
    const float m = lab.L - 0.1055613458f * lab.a - 0.0638541728f * lab.b;
    const float s = lab.L - 0.0894841775f * lab.a - 1.2914855480f * lab.b;
    const float l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
    return {4.0767416621f * l3 - 3.3077115913f * m3 + 0.2309699292f * s3,
            -1.2684380046f * l3 + 2.6097574011f * m3 - 0.3413193965f * s3,
            -0.0041960863f * l3 - 0.7034186147f * m3 + 1.7076147010f * s3};
}

inline OkLab lab_of(const Rgba& p) {
    const TransferTables& t = tables();
    return lab_of_linear(t.linear[p.r], t.linear[p.g], t.linear[p.b]);
}

bool in_gamut(OkLab lab) {
    const Linear c = linear_of_lab(lab);
    constexpr float e = 1e-5f;
    return c.r >= -e && c.r <= 1 + e && c.g >= -e && c.g <= 1 + e && c.b >= -e && c.b <= 1 + e;
}

// How far a chroma is into the chromatic range: 0 neutral, 1 chromatic, smooth in between.
inline float chromatic_weight(float chroma) {
    const float t = std::clamp((chroma - NEUTRAL_CHROMA) / (CHROMATIC_CHROMA - NEUTRAL_CHROMA), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// A tinted pixel's share of the chosen chroma: full in the mid-tones, none at black or white.
inline float tint_share(float L) {
    return std::clamp(4 * L * (1 - L), 0.0f, 1.0f);
}

constexpr int lightness_steps = 256;
// How far the chromatic pixels' mean lightness goes toward the chosen colour's.
constexpr float lightness_pull = 0.8f;
// A pixel more saturated than the icon's dominant chroma keeps that lead, up to this ratio.
constexpr float most_relative_chroma = 1.6f;
// Below this share of chromatic pixels the icon is tinted rather than recoloured.
constexpr float least_chromatic_share = 0.1f;

}  // namespace

double srgb_to_linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double linear_to_srgb(double l) {
    return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

OkLab to_oklab(Colour c) {
    return lab_of({c.r, c.g, c.b, 255});
}

Colour from_oklab(OkLab lab) {
    const Linear c = linear_of_lab(lab);
    const TransferTables& t = tables();
    return {t.encode(c.r), t.encode(c.g), t.encode(c.b)};
}

IconShading shading_of(ImageView reference) {
    // The visible pixels' chroma (in a histogram, for the median) and lightness; a colour met a
    // moment ago is not converted again.
    constexpr int bins = 512;
    constexpr float bin_width = 0.5f / bins;
    std::array<double, bins> histogram{};
    double visible = 0, chromatic = 0, chromatic_lightness = 0, all_lightness = 0;
    constexpr std::uint32_t slots = 1024, empty = ~0u;
    std::array<std::uint32_t, slots> seen;
    std::array<std::pair<float, float>, slots> lightness_chroma;
    seen.fill(empty);
    for (int y = 0; y < reference.height(); ++y) {
        const Rgba* row = reference.row(y);
        for (int x = 0; x < reference.width(); ++x) {
            const Rgba& p = row[x];
            if (p.a < 128) continue;
            const std::uint32_t key = std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b;
            const std::uint32_t slot = (key * 2654435761u) >> 22;
            if (seen[slot] != key) {
                const OkLab lab = lab_of(p);
                seen[slot] = key;
                lightness_chroma[slot] = {lab.L, std::sqrt(lab.a * lab.a + lab.b * lab.b)};
            }
            const auto [L, chroma] = lightness_chroma[slot];
            const float w = chromatic_weight(chroma);
            visible += 1;
            all_lightness += L;
            chromatic += w;
            chromatic_lightness += w * L;
            if (w > 0.5f) histogram[std::min(bins - 1, int(chroma / bin_width))] += 1;
        }
    }
    IconShading shading;
    shading.tinted = visible == 0 || chromatic < least_chromatic_share * visible;
    if (shading.tinted) {
        shading.mean_lightness = visible ? float(all_lightness / visible) : 0.5f;
        return shading;
    }
    shading.mean_lightness = float(chromatic_lightness / chromatic);
    double half = 0, count = 0;
    for (double n : histogram) count += n;
    for (int i = 0; i < bins && count > 0; ++i) {
        half += histogram[i];
        if (half >= count / 2) {
            shading.dominant_chroma = (i + 0.5f) * bin_width;
            break;
        }
    }
    return shading;
}

Recolour::Recolour(const IconShading& shading, Colour target) : shading_(shading), target_(to_oklab(target)) {
    target_chroma_ = std::hypot(target_.a, target_.b);
    if (target_chroma_ > 1e-6f) {
        cos_hue_ = target_.a / target_chroma_;
        sin_hue_ = target_.b / target_chroma_;
    }
    new_mean_ = shading_.mean_lightness + lightness_pull * (target_.L - shading_.mean_lightness);

    // The gamut's edge at the target's hue: the largest chroma whose colour is in sRGB, by bisection.
    max_chroma_.resize(lightness_steps + 1);
    for (int i = 0; i <= lightness_steps; ++i) {
        const float L = float(i) / lightness_steps;
        float lo = 0, hi = 0.5f;
        for (int k = 0; k < 20; ++k) {
            const float mid = (lo + hi) / 2;
            (in_gamut({L, mid * cos_hue_, mid * sin_hue_}) ? lo : hi) = mid;
        }
        max_chroma_[i] = lo;
    }
    // Linear interpolation between two steps could reach past a concave edge: take the smaller
    // neighbour, which errs inside.
    std::vector<float> edge = max_chroma_;
    for (int i = 0; i < lightness_steps; ++i) max_chroma_[i] = std::min(edge[i], edge[i + 1]);
}

// In order, through the mean: a pull toward black scales lightness (black stays black), a pull
// toward white scales the distance to white (white stays white).
float Recolour::map_lightness(float L) const {
    const float mean = shading_.mean_lightness;
    if (new_mean_ <= mean) return mean > 0 ? L * (new_mean_ / mean) : L;
    return 1 - (1 - L) * ((1 - new_mean_) / (1 - mean));
}

void Recolour::apply(Image& image, int y0, int y1) const {
    const TransferTables& t = tables();
    const float* edge = max_chroma_.data();
    const bool tint = shading_.tinted;
    const float dominant = shading_.dominant_chroma;
    // Icons repeat their colours (fills, outlines, the same gradient step on every row): the last
    // colours met, by a hash of their red, green and blue, spare most pixels the conversions.
    constexpr std::uint32_t slots = 1024, empty = ~0u;
    std::array<std::uint32_t, slots> seen;
    std::array<Rgba, slots> made;
    seen.fill(empty);
    for (int y = y0; y < y1; ++y) {
        Rgba* row = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            Rgba& p = row[x];
            if (p.a == 0) continue;
            const std::uint32_t key = std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b;
            const std::uint32_t slot = (key * 2654435761u) >> 22;
            if (seen[slot] == key) {
                p = {made[slot].r, made[slot].g, made[slot].b, p.a};
                continue;
            }
            const OkLab lab = lab_of(p);
            const float chroma = std::sqrt(lab.a * lab.a + lab.b * lab.b);
            float w, share;
            if (tint) {
                w = 1;
                share = tint_share(lab.L);
            } else {
                w = chromatic_weight(chroma);
                share = std::min(chroma / dominant, most_relative_chroma);
            }
            if (w > 0) {
                const float L = std::clamp(lab.L + w * (map_lightness(lab.L) - lab.L), 0.0f, 1.0f);
                const float step = L * lightness_steps;
                const int i = std::min(int(step), lightness_steps - 1);
                const float limit = edge[i] + (edge[i + 1] - edge[i]) * (step - i);
                // Every pixel that is not neutral takes the hue outright, so that an antialiased
                // edge shows no hue between the old and the new; only its chroma and lightness go
                // part-way, the chroma it keeps scaled as the colour's is (none for a grey).
                const float kept = (1 - w) * chroma * std::min(1.0f, target_chroma_ / dominant);
                const float C = std::min(w * target_chroma_ * share + kept, limit);
                const Linear c = linear_of_lab({L, C * cos_hue_, C * sin_hue_});
                p = {t.encode(c.r), t.encode(c.g), t.encode(c.b), p.a};
            }
            seen[slot] = key;
            made[slot] = p;
        }
    }
}

std::vector<Image> recolour(std::span<const Image> sizes, Colour target) {
    return recolour(sizes, sizes.empty() ? IconShading{} : shading_of(sizes.front()), target);
}

std::vector<Image> recolour(std::span<const Image> sizes, const IconShading& shading, Colour target) {
    // On the calling thread: the nine sizes of an icon take well under a millisecond on one core,
    // less than waking helper threads costs (several milliseconds under Wine).
    std::vector<Image> out(sizes.begin(), sizes.end());
    const Recolour mapping(shading, target);
    for (Image& image : out) mapping.apply(image);
    return out;
}

}  // namespace icon_images
