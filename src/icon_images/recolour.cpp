#include "icon_images/recolour.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <mutex>

#include "icon_images/parallel.h"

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

Recolour::Recolour(ImageView reference, Colour target) : target_(to_oklab(target)) {
    target_chroma_ = std::hypot(target_.a, target_.b);
    if (target_chroma_ > 1e-6f) {
        cos_hue_ = target_.a / target_chroma_;
        sin_hue_ = target_.b / target_chroma_;
    }

    // The visible pixels' chroma (in a histogram, for the median) and lightness, summed over row
    // bands on every core.
    constexpr int bins = 512;
    constexpr float bin_width = 0.5f / bins;
    struct Sums {
        std::array<double, bins> histogram{};
        double visible = 0, chromatic = 0, chromatic_lightness = 0, all_lightness = 0;
    };
    Sums total;
    std::mutex merging;
    parallel_for(std::size_t(reference.height()), 120.0 * reference.width(),
                 [&](std::size_t begin, std::size_t end) {
                     Sums part;
                     for (int y = int(begin); y < int(end); ++y) {
                         const Rgba* row = reference.row(y);
                         for (int x = 0; x < reference.width(); ++x) {
                             if (row[x].a < 128) continue;
                             const OkLab lab = lab_of(row[x]);
                             const float chroma = std::sqrt(lab.a * lab.a + lab.b * lab.b);
                             const float w = chromatic_weight(chroma);
                             part.visible += 1;
                             part.all_lightness += lab.L;
                             part.chromatic += w;
                             part.chromatic_lightness += w * lab.L;
                             if (w > 0.5f) part.histogram[std::min(bins - 1, int(chroma / bin_width))] += 1;
                         }
                     }
                     std::lock_guard lock(merging);
                     for (int i = 0; i < bins; ++i) total.histogram[i] += part.histogram[i];
                     total.visible += part.visible;
                     total.chromatic += part.chromatic;
                     total.chromatic_lightness += part.chromatic_lightness;
                     total.all_lightness += part.all_lightness;
                 });
    const auto& [histogram, visible, chromatic, chromatic_lightness, all_lightness] = total;
    tint_ = visible == 0 || chromatic < least_chromatic_share * visible;
    if (tint_) {
        mean_lightness_ = visible ? float(all_lightness / visible) : 0.5f;
    } else {
        mean_lightness_ = float(chromatic_lightness / chromatic);
        double half = 0, count = 0;
        for (double n : histogram) count += n;
        for (int i = 0; i < bins; ++i) {
            half += histogram[i];
            if (half >= count / 2) {
                dominant_chroma_ = (i + 0.5f) * bin_width;
                break;
            }
        }
    }
    new_mean_ = mean_lightness_ + lightness_pull * (target_.L - mean_lightness_);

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
    if (new_mean_ <= mean_lightness_) return mean_lightness_ > 0 ? L * (new_mean_ / mean_lightness_) : L;
    return 1 - (1 - L) * ((1 - new_mean_) / (1 - mean_lightness_));
}

void Recolour::apply(Image& image, int y0, int y1) const {
    const TransferTables& t = tables();
    const float* edge = max_chroma_.data();
    for (int y = y0; y < y1; ++y) {
        Rgba* row = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            Rgba& p = row[x];
            if (p.a == 0) continue;
            const OkLab lab = lab_of(p);
            const float chroma = std::sqrt(lab.a * lab.a + lab.b * lab.b);
            float w, share;
            if (tint_) {
                w = 1;
                share = tint_share(lab.L);
            } else {
                w = chromatic_weight(chroma);
                if (w == 0) continue;
                share = std::min(chroma / dominant_chroma_, most_relative_chroma);
            }
            const float L = std::clamp(lab.L + w * (map_lightness(lab.L) - lab.L), 0.0f, 1.0f);
            const float step = L * lightness_steps;
            const int i = std::min(int(step), lightness_steps - 1);
            const float limit = edge[i] + (edge[i + 1] - edge[i]) * (step - i);
            // Every pixel that is not neutral takes the hue outright, so that an antialiased edge
            // shows no hue between the old and the new; only its chroma and lightness go part-way.
            const float C = std::min(chroma + w * (target_chroma_ * share - chroma), limit);
            const OkLab out{L, C * cos_hue_, C * sin_hue_};
            const Linear c = linear_of_lab(out);
            p.r = t.encode(c.r);
            p.g = t.encode(c.g);
            p.b = t.encode(c.b);
        }
    }
}

std::vector<Image> recolour(std::span<const Image> sizes, Colour target) {
    std::vector<Image> out(sizes.begin(), sizes.end());
    if (out.empty()) return out;
    const Recolour mapping(out.front(), target);
    // Rows of every image, numbered through them all, shared among the cores.
    std::vector<std::pair<int, int>> rows;  // image, row
    double pixels = 0;
    for (int i = 0; i < int(out.size()); ++i) {
        for (int y = 0; y < out[i].height(); ++y) rows.push_back({i, y});
        pixels += double(out[i].width()) * out[i].height();
    }
    const double cost = rows.empty() ? 0 : 120.0 * pixels / rows.size();
    parallel_for(rows.size(), cost, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            mapping.apply(out[rows[r].first], rows[r].second, rows[r].second + 1);
    });
    return out;
}

}  // namespace icon_images
