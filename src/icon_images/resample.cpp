#include "icon_images/resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "icon_images/parallel.h"
#include "icon_images/resample_isa.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ICON_IMAGES_X86 1
#endif

namespace icon_images {
namespace {

constexpr double lanczos_support = 3;

// The taps of one axis: output pixel i draws on the source pixels first[i] … first[i] + count[i] − 1,
// with the weights at w[i × stride], which sum to 1.
struct Weights {
    std::vector<int> first, count;
    int stride = 0;
    std::vector<double> w;
};

Weights lanczos_weights(int in, int out) {
    Weights t;
    t.first.resize(out);
    t.count.resize(out);
    if (in == out) {  // each output pixel is its source pixel, exactly
        t.stride = 1;
        t.w.assign(out, 1.0);
        for (int x = 0; x < out; ++x) t.first[x] = x, t.count[x] = 1;
        return t;
    }
    double scale = double(in) / out;
    double widen = std::max(scale, 1.0);
    double support = lanczos_support * widen;
    t.stride = int(std::ceil(2 * support)) + 1;
    t.w.assign(std::size_t(out) * t.stride, 0.0);
    // Lanczos(x) = sinc(x) sinc(x / 3) = sin 3θ sin θ / 3θ² for θ = πx / 3, and sin 3θ = 3s − 4s³
    // with s = sin θ. Along an output pixel's taps θ grows by a fixed step δ, so s follows
    // sin(θ + δ) = 2 cos δ sin θ − sin(θ − δ): two sines per output pixel instead of two per tap,
    // which at the fit zoom of a large picture is most of the time spent on weights. Near θ = 0,
    // where s / θ must be exact, s is taken from std::sin.
    double delta = std::numbers::pi / (3 * widen), twice_cos = 2 * std::cos(delta);
    for (int x = 0; x < out; ++x) {
        // Output pixel x covers source [x, x + 1) · scale; source pixel j has its centre at j + 0.5.
        double centre = (x + 0.5) * scale;
        int first = std::max(0, int(std::floor(centre - support - 0.5)) + 1);
        int last = std::min(in, int(std::ceil(centre + support - 0.5)));
        double* w = t.w.data() + std::size_t(x) * t.stride;
        auto theta_of = [&](int j) { return (j + 0.5 - centre) * delta; };
        double before = std::sin(theta_of(first) - delta), s = std::sin(theta_of(first)), sum = 0;
        for (int j = first; j < last; ++j) {
            double theta = theta_of(j);
            if (std::abs(theta) < 1e-3) s = std::sin(theta);
            double v = theta == 0                            ? 1
                       : std::abs(theta) >= std::numbers::pi ? 0
                                                             : s * s * (3 - 4 * s * s) / (3 * theta * theta);
            sum += w[j - first] = v;
            double next = twice_cos * s - before;
            before = s;
            s = next;
        }
        for (int j = first; j < last; ++j) w[j - first] *= 1 / sum;
        t.first[x] = first;
        t.count[x] = last - first;
    }
    return t;
}

// A source row for the horizontal pass: premultiplied, each channel c × a (alpha a × 255), which is
// exact in 16 bits, less 32768 so that it fits a signed 16-bit lane. Pixels are kept in pairs,
// channel by channel: r0 r1 g0 g1 b0 b1 a0 a1, r2 r3 …, the order in which one 16-bit
// multiply-add instruction weighs two taps of all four channels. The offset costs nothing: the
// weights of each output pixel sum to exactly one unit, so it comes back whole.
//
// A row known to be opaque is kept as its plain channels c instead, alpha 255 among them: the
// horizontal pass makes 255 × Σ w c − 32768 × unit of their sums, which is Σ w (c × 255 − 32768)
// exactly, in wrapping 32-bit arithmetic as the sums are, so that nothing is multiplied per source
// pixel and the results stay the same to the bit.
using Line = std::int16_t;
constexpr int line_offset = 32768;

// The horizontal taps in 16-bit fixed point, for groups of `group` neighbouring output pixels that
// a loop weighs together, each source pair loaded once for all of them: the taps of a group span
// those of its pixels. They go in whole loads of `step` pairs, each load from a multiple of `step`
// pairs on, which in an aligned line never straddles two cache lines. Their weights go in blocks of
// four pairs: the four of the group's first pixel, each the even tap's weight, then the odd one's;
// the four of its second; …. With one pixel a group, that is a plain row of pairs.
struct Across {
    int group = 1;
    std::vector<int> first_pair, pairs;  // per group; whole steps, which may overrun the row
    int stride = 0;                      // pairs per group in coef, a multiple of four
    std::vector<std::int16_t> coef;      // stride × 2 × group weights per group
    float unit = 0;                      // 1 / the fixed-point unit
    std::int32_t lift = 0;               // line_offset in units
};

Across fixed_across(const Weights& t, int group, int step) {
    int out = int(t.first.size());
    // As many fraction bits as keep every weight within 16 bits and every sum of products of a
    // weight and a line value within 32: 15 when shrinking, 14 for the weight 1 of an unchanged
    // size. The largest weight gets what rounding leaves over, hence the margin.
    double largest = 0, widest_sum = 0;
    for (int x = 0; x < out; ++x) {
        double sum = 0;
        for (int k = 0; k < t.count[x]; ++k) {
            double w = std::abs(t.w[std::size_t(x) * t.stride + k]);
            largest = std::max(largest, w);
            sum += w;
        }
        widest_sum = std::max(widest_sum, sum);
    }
    int bits = 15;
    while (largest * (1 << bits) > 32767 - 64 || widest_sum * (1 << bits) + t.stride > 65535) --bits;

    Across a;
    a.group = group;
    a.unit = 1.0f / float(1 << bits);
    a.lift = line_offset << bits;
    int groups = (out + group - 1) / group;
    a.first_pair.resize(groups);
    a.pairs.resize(groups);
    for (int g = 0; g < groups; ++g) {
        // Both ends of the taps only move on from one output pixel to the next.
        int last = std::min(out, (g + 1) * group) - 1;
        a.first_pair[g] = t.first[g * group] / (2 * step) * step;
        int taps = t.first[last] + t.count[last] - 2 * a.first_pair[g];
        a.pairs[g] = (taps + 2 * step - 1) / (2 * step) * step;
        a.stride = std::max(a.stride, a.pairs[g]);
    }
    a.stride = (a.stride + 3) / 4 * 4;  // whole blocks
    a.coef.assign(std::size_t(groups) * a.stride * 2 * group, 0);
    for (int x = 0; x < out; ++x) {
        int g = x / group;
        std::int16_t* q = a.coef.data() + std::size_t(g) * a.stride * 2 * group + x % group * 8;
        // Tap u from the group's first pair on, in its block of four pairs.
        auto at = [&](int u) -> std::int16_t& { return q[u / 8 * 8 * group + u % 8]; };
        int from = t.first[x] - 2 * a.first_pair[g];
        const double* w = t.w.data() + std::size_t(x) * t.stride;
        // Without branches, whose signs and sizes no predictor can guess: rounded half up by a
        // truncation of a positive number.
        int sum = 0, biggest = 0;
        double most = 0;
        for (int k = 0; k < t.count[x]; ++k) {
            sum += at(from + k) = std::int16_t(int(w[k] * (1 << bits) + 32768.5) - 32768);
            double size = std::abs(w[k]);
            biggest = size > most ? k : biggest;
            most = std::max(most, size);
        }
        at(from + biggest) = std::int16_t(at(from + biggest) + (1 << bits) - sum);
    }
    return a;
}

// The vertical taps as floats, one per tap.
struct Down {
    std::vector<int> first, count;
    int stride = 0;
    std::vector<float> w;

    const float* of(int out) const { return w.data() + std::size_t(out) * stride; }
};

Down float_down(const Weights& t) {
    return {t.first, t.count, t.stride, std::vector<float>(t.w.begin(), t.w.end())};
}

// The inner loops. The first three take four rows at a time, so that each weight loaded serves
// four rows: premultiply makes a line, horizontal passes four lines, giving floats in the units of
// the line (c × a), and accumulate adds four such rows, weighted, into the sums of one output row.
// The last turns finished sums back into RGBA bytes; a pixel that comes out fully transparent is
// (0, 0, 0, 0). horizontal takes its taps in groups of `group` output pixels and loads of `step`
// pairs. premultiply and horizontal come twice: for rows with any alpha, and for opaque ones.
struct Kernels {
    void (*premultiply[2])(const Rgba* in, int width, Line* out);
    void (*horizontal[2])(const Line* const in[4], const Across& taps, int width, float* const out[4]);
    int group, step;
    void (*accumulate)(float* sum, const float* const in[4], const float weight[4], std::size_t n);
    void (*unpremultiply)(const float* in, int width, Rgba* out);
};

// The plain loops, the reference for the others and what a processor without them runs.

inline Line line_value(int v) {
    return Line(v - line_offset);
}

template <bool opaque>
void premultiply_plain(const Rgba* in, int width, Line* out) {
    auto value = [](int c, int a) { return opaque ? Line(c) : line_value(c * a); };
    for (int x = 0; x < width; x += 2) {
        Rgba p = in[x], q = x + 1 < width ? in[x + 1] : Rgba{};
        Line* o = out + 4 * x;
        o[0] = value(p.r, p.a), o[1] = value(q.r, q.a);
        o[2] = value(p.g, p.a), o[3] = value(q.g, q.a);
        o[4] = value(p.b, p.a), o[5] = value(q.b, q.a);
        o[6] = value(p.a, 255), o[7] = value(q.a, 255);
    }
}

// An opaque row's sum as a premultiplied row's, as the line's comment says.
template <bool opaque>
std::int32_t unlifted(std::int32_t sum, const Across& taps) {
    return opaque ? std::int32_t(std::uint32_t(sum) * 255u - std::uint32_t(taps.lift)) : sum;
}

template <bool opaque>
void horizontal_plain(const Line* const in[4], const Across& taps, int width, float* const out[4]) {
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < width; ++x) {
            const Line* p = in[r] + 8 * std::size_t(taps.first_pair[x]);
            const std::int16_t* c = taps.coef.data() + std::size_t(x) * taps.stride * 2;
            std::int32_t s[4] = {};
            for (int m = 0; m < taps.pairs[x]; ++m, p += 8, c += 2)
                for (int ch = 0; ch < 4; ++ch) s[ch] += p[2 * ch] * c[0] + p[2 * ch + 1] * c[1];
            for (int ch = 0; ch < 4; ++ch)
                out[r][4 * x + ch] = float(unlifted<opaque>(s[ch], taps)) * taps.unit + line_offset;
        }
}

// sum += Σ weight[r] × in[r], over n floats (a multiple of 4).
void accumulate_plain(float* sum, const float* const in[4], const float weight[4], std::size_t n) {
    for (std::size_t j = 0; j < n; ++j)
        sum[j] += weight[0] * in[0][j] + weight[1] * in[1][j] + weight[2] * in[2][j] + weight[3] * in[3][j];
}

// Rounded to the nearest and clamped.
inline std::uint8_t to_byte(float v) {
    return std::uint8_t(int(std::clamp(v, 0.0f, 255.0f) + 0.5f));
}

void unpremultiply_plain(const float* in, int width, Rgba* out) {
    for (int x = 0; x < width; ++x) {
        const float* p = in + 4 * x;
        std::uint8_t a = to_byte(p[3] * (1.0f / 255));
        float k = a ? 255 / p[3] : 0;
        out[x] = {to_byte(p[0] * k), to_byte(p[1] * k), to_byte(p[2] * k), a};
    }
}

#if ICON_IMAGES_X86

// SSE2, which every x86-64 processor has.

// As unpremultiply_plain, a pixel to a register.
void unpremultiply_sse2(const float* in, int width, Rgba* out) {
    const __m128 colours = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 to_alpha = _mm_setr_ps(0, 0, 0, 1.0f / 255);
    const __m128 half = _mm_set1_ps(0.5f), top = _mm_set1_ps(255);
    for (int x = 0; x < width; ++x) {
        __m128 p = _mm_loadu_ps(in + 4 * x);
        __m128 alpha = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3));
        // (255 / a, 255 / a, 255 / a, 1 / 255), and nothing where alpha rounds to 0.
        __m128 by = _mm_or_ps(_mm_and_ps(_mm_div_ps(top, alpha), colours), to_alpha);
        by = _mm_and_ps(by, _mm_cmpge_ps(_mm_mul_ps(alpha, _mm_set1_ps(1.0f / 255)), half));
        __m128 v = _mm_add_ps(_mm_min_ps(_mm_max_ps(_mm_mul_ps(p, by), _mm_setzero_ps()), top), half);
        __m128i bytes = _mm_cvttps_epi32(v);
        bytes = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
        std::int32_t pixel = _mm_cvtsi128_si32(bytes);
        std::memcpy(static_cast<void*>(out + x), &pixel, 4);
    }
}

template <bool opaque>
void premultiply_sse2(const Rgba* in, int width, Line* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i colours = _mm_setr_epi16(-1, -1, -1, -1, -1, -1, 0, 0);
    const __m128i full = _mm_setr_epi16(0, 0, 0, 0, 0, 0, 255, 255);
    const __m128i offset = _mm_set1_epi16(-32768);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        __m128i spread = _mm_shuffle_epi32(pixels, _MM_SHUFFLE(3, 1, 2, 0));             // p0 p2 p1 p3
        __m128i paired = _mm_unpacklo_epi8(spread, _mm_unpackhi_epi64(spread, spread));  // r0 r1 g0 g1 …
        for (int half = 0; half < 2; ++half) {
            __m128i pair = half ? _mm_unpackhi_epi8(paired, zero) : _mm_unpacklo_epi8(paired, zero);
            if constexpr (!opaque) {
                __m128i alpha = _mm_shuffle_epi32(pair, _MM_SHUFFLE(3, 3, 3, 3));  // a0 a1 a0 a1 …
                __m128i by = _mm_or_si128(_mm_and_si128(alpha, colours), full);
                pair = _mm_xor_si128(_mm_mullo_epi16(pair, by), offset);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x + 8 * half), pair);
        }
    }
    premultiply_plain<opaque>(in + x, width - x, out + 4 * x);
}

void accumulate_sse2(float* sum, const float* const in[4], const float weight[4], std::size_t n) {
    const __m128 w0 = _mm_set1_ps(weight[0]), w1 = _mm_set1_ps(weight[1]);
    const __m128 w2 = _mm_set1_ps(weight[2]), w3 = _mm_set1_ps(weight[3]);
    for (std::size_t j = 0; j < n; j += 4) {
        __m128 a = _mm_add_ps(_mm_loadu_ps(sum + j), _mm_mul_ps(w0, _mm_loadu_ps(in[0] + j)));
        __m128 b = _mm_mul_ps(w1, _mm_loadu_ps(in[1] + j));
        a = _mm_add_ps(a, _mm_mul_ps(w2, _mm_loadu_ps(in[2] + j)));
        b = _mm_add_ps(b, _mm_mul_ps(w3, _mm_loadu_ps(in[3] + j)));
        _mm_storeu_ps(sum + j, _mm_add_ps(a, b));
    }
}

// As unlifted(), `lift` being taps.lift in each lane.
template <bool opaque>
inline __m128i unlifted_sse2(__m128i sum, __m128i lift) {
    return opaque ? _mm_sub_epi32(_mm_sub_epi32(_mm_slli_epi32(sum, 8), sum), lift) : sum;
}

template <bool opaque>
inline __m128 line_floats(__m128i sum, __m128 unit, __m128i lift) {
    return _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(unlifted_sse2<opaque>(sum, lift)), unit),
                      _mm_set1_ps(line_offset));
}

inline __m128i load_sse2(const Line* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

template <bool opaque>
void horizontal_sse2(const Line* const in[4], const Across& taps, int width, float* const out[4]) {
    const __m128 unit = _mm_set1_ps(taps.unit);
    const __m128i lift = _mm_set1_epi32(taps.lift);
    for (int x = 0; x < width; ++x) {
        std::size_t at = 8 * std::size_t(taps.first_pair[x]);
        const Line *p0 = in[0] + at, *p1 = in[1] + at, *p2 = in[2] + at, *p3 = in[3] + at;
        const std::int16_t* c = taps.coef.data() + std::size_t(x) * taps.stride * 2;
        __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
        for (int m = 0; m < taps.pairs[x]; ++m) {
            std::int32_t pair;
            std::memcpy(&pair, c + 2 * m, 4);
            __m128i w = _mm_set1_epi32(pair);
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(load_sse2(p0 + 8 * m), w));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(load_sse2(p1 + 8 * m), w));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(load_sse2(p2 + 8 * m), w));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(load_sse2(p3 + 8 * m), w));
        }
        _mm_storeu_ps(out[0] + 4 * x, line_floats<opaque>(s0, unit, lift));
        _mm_storeu_ps(out[1] + 4 * x, line_floats<opaque>(s1, unit, lift));
        _mm_storeu_ps(out[2] + 4 * x, line_floats<opaque>(s2, unit, lift));
        _mm_storeu_ps(out[3] + 4 * x, line_floats<opaque>(s3, unit, lift));
    }
}

// AVX2 and FMA: the same, twice as wide.

template <bool opaque>
[[gnu::target("avx2,fma")]] void premultiply_avx2(const Rgba* in, int width, Line* out) {
    const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                           0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i colours = _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, 0, 0, -1, -1, -1, -1, -1, -1, 0, 0);
    const __m256i full = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255);
    const __m256i offset = _mm256_set1_epi16(-32768);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i paired =
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x)), pairs);
        for (int half = 0; half < 2; ++half) {
            __m256i two = _mm256_cvtepu8_epi16(half ? _mm256_extracti128_si256(paired, 1)
                                                    : _mm256_castsi256_si128(paired));  // two pairs
            if constexpr (!opaque) {
                __m256i alpha = _mm256_shuffle_epi32(two, _MM_SHUFFLE(3, 3, 3, 3));
                __m256i by = _mm256_or_si256(_mm256_and_si256(alpha, colours), full);
                two = _mm256_xor_si256(_mm256_mullo_epi16(two, by), offset);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x + 16 * half), two);
        }
    }
    premultiply_plain<opaque>(in + x, width - x, out + 4 * x);
}

template <bool opaque>
[[gnu::target("avx2,fma")]] inline __m128 line_floats_avx2(__m256i sum, __m128 unit, __m128i lift) {
    __m128i both = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    return _mm_fmadd_ps(_mm_cvtepi32_ps(unlifted_sse2<opaque>(both, lift)), unit, _mm_set1_ps(line_offset));
}

[[gnu::target("avx2,fma")]] inline __m256i load_avx2(const Line* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool opaque>
[[gnu::target("avx2,fma")]] void horizontal_avx2(const Line* const in[4], const Across& taps, int width,
                                                 float* const out[4]) {
    const __m128 unit = _mm_set1_ps(taps.unit);
    const __m128i lift = _mm_set1_epi32(taps.lift);
    const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    for (int x = 0; x < width; ++x) {
        std::size_t at = 8 * std::size_t(taps.first_pair[x]);
        const Line *p0 = in[0] + at, *p1 = in[1] + at, *p2 = in[2] + at, *p3 = in[3] + at;
        const std::int16_t* c = taps.coef.data() + std::size_t(x) * taps.stride * 2;
        __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
        // Two pairs of taps a step: the low half of each register sums the first, the high half
        // the second.
        for (int m = 0; m < taps.pairs[x]; m += 2) {
            __m256i w = _mm256_permutevar8x32_epi32(
                _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 2 * m))), spread);
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(load_avx2(p0 + 8 * m), w));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(load_avx2(p1 + 8 * m), w));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(load_avx2(p2 + 8 * m), w));
            s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(load_avx2(p3 + 8 * m), w));
        }
        _mm_storeu_ps(out[0] + 4 * x, line_floats_avx2<opaque>(s0, unit, lift));
        _mm_storeu_ps(out[1] + 4 * x, line_floats_avx2<opaque>(s1, unit, lift));
        _mm_storeu_ps(out[2] + 4 * x, line_floats_avx2<opaque>(s2, unit, lift));
        _mm_storeu_ps(out[3] + 4 * x, line_floats_avx2<opaque>(s3, unit, lift));
    }
}

[[gnu::target("avx2,fma")]] void accumulate_avx2(float* sum, const float* const in[4], const float weight[4],
                                                 std::size_t n) {
    const __m256 w0 = _mm256_set1_ps(weight[0]), w1 = _mm256_set1_ps(weight[1]);
    const __m256 w2 = _mm256_set1_ps(weight[2]), w3 = _mm256_set1_ps(weight[3]);
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256 a = _mm256_fmadd_ps(w0, _mm256_loadu_ps(in[0] + j), _mm256_loadu_ps(sum + j));
        __m256 b = _mm256_mul_ps(w1, _mm256_loadu_ps(in[1] + j));
        a = _mm256_fmadd_ps(w2, _mm256_loadu_ps(in[2] + j), a);
        b = _mm256_fmadd_ps(w3, _mm256_loadu_ps(in[3] + j), b);
        _mm256_storeu_ps(sum + j, _mm256_add_ps(a, b));
    }
    if (j < n) {  // one pixel left
        __m128 a = _mm_fmadd_ps(_mm256_castps256_ps128(w0), _mm_loadu_ps(in[0] + j), _mm_loadu_ps(sum + j));
        __m128 b = _mm_mul_ps(_mm256_castps256_ps128(w1), _mm_loadu_ps(in[1] + j));
        a = _mm_fmadd_ps(_mm256_castps256_ps128(w2), _mm_loadu_ps(in[2] + j), a);
        b = _mm_fmadd_ps(_mm256_castps256_ps128(w3), _mm_loadu_ps(in[3] + j), b);
        _mm_storeu_ps(sum + j, _mm_add_ps(a, b));
    }
}

// AVX-512 with its 16-bit dot product, for the horizontal pass alone, which is most of the time:
// twice the taps an instruction, multiplied and added into the sums at once. The other loops are
// AVX2's.

// g++ 12 warns of the lanes that its AVX-512 casts leave undefined on purpose (clang has no such
// warning, nor the group).
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

[[gnu::target("avx512bw,avx512vnni,fma")]] inline __m512i load_avx512(const Line* p) {
    return _mm512_loadu_si512(p);
}

template <bool opaque>
[[gnu::target("avx512bw,avx512vnni,fma")]] inline __m128 line_floats_avx512(__m512i sum, __m128 unit,
                                                                            __m128i lift) {
    return line_floats_avx2<opaque>(
        _mm256_add_epi32(_mm512_castsi512_si256(sum), _mm512_extracti64x4_epi64(sum, 1)), unit, lift);
}

// The four pairs of weights at c, each in a quarter of a register.
[[gnu::target("avx512bw,avx512vnni,fma")]] inline __m512i four_pairs_avx512(const std::int16_t* c) {
    const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    return _mm512_permutexvar_epi32(
        spread, _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c))));
}

// Two output pixels at a time, in groups of two, so that each source register loaded serves both:
// the loads, not the arithmetic, are what this loop waits for. A pair of taps in each quarter of
// a register; a group's taps that are not a pixel's have the weight 0.
template <bool opaque>
[[gnu::target("avx512bw,avx512vnni,fma")]] void horizontal_avx512(const Line* const in[4], const Across& taps,
                                                                  int width, float* const out[4]) {
    const __m128 unit = _mm_set1_ps(taps.unit);
    const __m128i lift = _mm_set1_epi32(taps.lift);
    for (int x = 0; x < width; x += 2) {
        std::size_t at = 8 * std::size_t(taps.first_pair[x / 2]);
        const Line *p0 = in[0] + at, *p1 = in[1] + at, *p2 = in[2] + at, *p3 = in[3] + at;
        const std::int16_t* c = taps.coef.data() + std::size_t(x / 2) * taps.stride * 4;
        __m512i s0 = _mm512_setzero_si512(), s1 = s0, s2 = s0, s3 = s0, t0 = s0, t1 = s0, t2 = s0, t3 = s0;
        for (int m = 0; m < taps.pairs[x / 2]; m += 4, c += 16) {
            __m512i w = four_pairs_avx512(c), v = four_pairs_avx512(c + 8);
            __m512i l0 = load_avx512(p0 + 8 * m), l1 = load_avx512(p1 + 8 * m);
            __m512i l2 = load_avx512(p2 + 8 * m), l3 = load_avx512(p3 + 8 * m);
            s0 = _mm512_dpwssd_epi32(s0, l0, w), t0 = _mm512_dpwssd_epi32(t0, l0, v);
            s1 = _mm512_dpwssd_epi32(s1, l1, w), t1 = _mm512_dpwssd_epi32(t1, l1, v);
            s2 = _mm512_dpwssd_epi32(s2, l2, w), t2 = _mm512_dpwssd_epi32(t2, l2, v);
            s3 = _mm512_dpwssd_epi32(s3, l3, w), t3 = _mm512_dpwssd_epi32(t3, l3, v);
        }
        _mm_storeu_ps(out[0] + 4 * x, line_floats_avx512<opaque>(s0, unit, lift));
        _mm_storeu_ps(out[1] + 4 * x, line_floats_avx512<opaque>(s1, unit, lift));
        _mm_storeu_ps(out[2] + 4 * x, line_floats_avx512<opaque>(s2, unit, lift));
        _mm_storeu_ps(out[3] + 4 * x, line_floats_avx512<opaque>(s3, unit, lift));
        if (x + 1 == width) break;
        _mm_storeu_ps(out[0] + 4 * x + 4, line_floats_avx512<opaque>(t0, unit, lift));
        _mm_storeu_ps(out[1] + 4 * x + 4, line_floats_avx512<opaque>(t1, unit, lift));
        _mm_storeu_ps(out[2] + 4 * x + 4, line_floats_avx512<opaque>(t2, unit, lift));
        _mm_storeu_ps(out[3] + 4 * x + 4, line_floats_avx512<opaque>(t3, unit, lift));
    }
}

#pragma GCC diagnostic pop

#endif

const Kernels plain_kernels{{premultiply_plain<false>, premultiply_plain<true>},
                            {horizontal_plain<false>, horizontal_plain<true>},
                            1,
                            1,
                            accumulate_plain,
                            unpremultiply_plain};
#if ICON_IMAGES_X86
const Kernels sse2_kernels{{premultiply_sse2<false>, premultiply_sse2<true>},
                           {horizontal_sse2<false>, horizontal_sse2<true>},
                           1,
                           1,
                           accumulate_sse2,
                           unpremultiply_sse2};
const Kernels avx2_kernels{{premultiply_avx2<false>, premultiply_avx2<true>},
                           {horizontal_avx2<false>, horizontal_avx2<true>},
                           1,
                           2,
                           accumulate_avx2,
                           unpremultiply_sse2};
const Kernels avx512_kernels{{premultiply_avx2<false>, premultiply_avx2<true>},
                             {horizontal_avx512<false>, horizontal_avx512<true>},
                             2,
                             4,
                             accumulate_avx2,
                             unpremultiply_sse2};
#endif

const Kernels& kernels_of(ResampleIsa isa) {
    switch (isa) {
#if ICON_IMAGES_X86
        case ResampleIsa::avx512:
            return avx512_kernels;
        case ResampleIsa::avx2:
            return avx2_kernels;
        case ResampleIsa::sse2:
            return sse2_kernels;
#endif
        default:
            return plain_kernels;
    }
}

// The best the processor has, until a test chooses.
std::atomic<const Kernels*> chosen{nullptr};

const Kernels& current_kernels() {
    const Kernels* k = chosen.load(std::memory_order_relaxed);
    if (!k) chosen = k = &kernels_of(resample_isas().back());
    return *k;
}

// sum += in over n floats, a multiple of 4: a loop without a remainder, which -O2 vectorises.
void add(float* __restrict sum, const float* __restrict in, std::size_t n) {
    for (std::size_t j = 0; j < n; j += 4)
        for (int c = 0; c < 4; ++c) sum[j + c] += in[j + c];
}

// One requested size on its way through the two passes.
struct Job {
    Size size;
    bool resampled = false;  // not a copy
    Across across;
    Down down;
    int first_row = 0, end_row = 0;  // the source rows the vertical taps reach
    // Per block of source rows, the output rows it adds to, [first, end), and where their sums
    // begin in `sums`.
    std::vector<int> block_first, block_end;
    std::vector<std::size_t> block_at;
    // Left uninitialised: each block clears its own, so that the pages are first touched by the
    // threads that fill them, not all by one.
    std::unique_ptr<float[]> sums;
    Image result;

    std::size_t row_floats() const { return std::size_t(size.width) * 4; }
};

// The first output row whose taps reach past source row r, or the row count if none does. Both
// ends of the taps only move on from one output row to the next.
int first_reaching(const Down& down, int r) {
    int low = 0, high = int(down.first.size());
    while (low < high) {
        int middle = (low + high) / 2;
        if (down.first[middle] + down.count[middle] <= r)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The first output row whose taps begin at source row r or later.
int first_beginning(const Down& down, int r) {
    return int(std::lower_bound(down.first.begin(), down.first.end(), r) - down.first.begin());
}

// Four lines, each holding a row's pixel pairs and, zeroed, as many pairs again as the last output
// pixel's taps may overrun it by; they begin on cache lines, as the taps' steps expect. And the
// four rows after the horizontal pass.
struct Scratch {
    static constexpr std::size_t cache_line = 64;

    Scratch(std::size_t line_length, int widest)
        : storage(4 * line_length + cache_line / sizeof(Line), 0),
          length(line_length),
          passed(4 * std::size_t(widest) * 4) {
        void* start = storage.data();
        std::size_t space = storage.size() * sizeof(Line);
        lines = static_cast<Line*>(std::align(cache_line, 4 * length * sizeof(Line), start, space));
    }
    Line* line(int r) const { return lines + r * length; }

    std::vector<Line> storage;
    std::size_t length;
    std::vector<float> passed;
    Line* lines = nullptr;
};

// resize_each()'s work for a source of a given size, whichever way its rows come. The source rows
// go in blocks, four rows at a time: each row is premultiplied once and passed horizontally for
// every size, and the four results are added at once into the vertical sums of the output rows that
// use them while all of it is still in cache, so that no pass over the whole picture is ever
// stored. No block shares sums with another, so that blocks run on any threads in any order, or one
// after the other as the rows arrive, and give the same result; an output row whose taps reach into
// several blocks gets sums from each, added up at the end. How the rows are cut into blocks depends
// on the sizes alone.
class Resampling {
public:
    // The copies (a size equal to the source's) are left to the caller, their results empty.
    Resampling(Size source, std::span<const Size> sizes, bool opaque)
        : k(current_kernels()), source_(source), opaque_(opaque) {
        if (source.width < 1 || source.height < 1)
            throw std::invalid_argument("an empty image cannot be resized");
        jobs.resize(sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            Job& job = jobs[i];
            job.size = sizes[i];
            auto [w, h] = job.size;
            if (w < 1 || h < 1)
                throw std::invalid_argument("cannot resize to " + std::to_string(w) + " × " +
                                            std::to_string(h));
            if (w == source.width && h == source.height) continue;
            job.result = Image(w, h);
            job.resampled = true;
        }
        // The taps of each size on a thread of its own: for a large picture they take a good part
        // of what the passes themselves take on all cores.
        auto taps = [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                Job& job = jobs[i];
                if (!job.resampled) continue;
                Weights across = lanczos_weights(source.width, job.size.width);
                job.across = fixed_across(across, k.group, k.step);
                // A square to a square, as for every preview and icon size: the same taps both ways.
                bool square = source.width == source.height && job.size.width == job.size.height;
                job.down = float_down(square ? across : lanczos_weights(source.height, job.size.height));
            }
        };
        parallel_for(jobs.size(), 128.0 * (source.width + source.height), taps);
        first_row = source.height;
        int stride = 0;
        for (Job& job : jobs) {
            if (!job.resampled) continue;
            job.first_row = job.down.first.front();
            job.end_row = job.down.first.back() + job.down.count.back();
            first_row = std::min(first_row, job.first_row);
            end_row = std::max(end_row, job.end_row);
            widest = std::max(widest, job.size.width);
            stride = std::max(stride, job.across.stride);
        }
        if (first_row >= end_row) return;  // nothing but copies

        int rows = end_row - first_row;
        block_rows = std::max(16, (rows / 64 + 3) / 4 * 4);
        blocks = (rows + block_rows - 1) / block_rows;
        for (Job& job : jobs) {
            if (!job.resampled) continue;
            job.block_first.resize(blocks);
            job.block_end.resize(blocks);
            job.block_at.resize(blocks + 1);
            std::size_t at = 0;
            for (int b = 0; b < blocks; ++b) {
                int r0 = std::max(job.first_row, first_row + b * block_rows);
                int r1 = std::min(job.end_row, first_row + (b + 1) * block_rows);
                job.block_first[b] = r0 < r1 ? first_reaching(job.down, r0) : 0;
                job.block_end[b] = r0 < r1 ? first_beginning(job.down, r1) : 0;
                job.block_at[b] = at;
                at += std::size_t(job.block_end[b] - job.block_first[b]) * job.row_floats();
            }
            job.block_at[blocks] = at;
            job.sums.reset(new float[at]);
        }
        constexpr std::size_t cache_line = Scratch::cache_line;
        std::size_t line_bytes = (std::size_t(source.width + 1) / 2 + stride) * 8 * sizeof(Line);
        line_length = (line_bytes + cache_line - 1) / cache_line * cache_line / sizeof(Line);
    }

    // Whether any size is resampled, not copied.
    bool resamples() const { return first_row < end_row; }
    // The source rows of block b, [begin, end).
    int block_begin(int b) const { return first_row + b * block_rows; }
    int block_end(int b) const { return std::min(end_row, first_row + (b + 1) * block_rows); }
    int block_of(int y) const { return (y - first_row) / block_rows; }
    Scratch scratch() const { return Scratch(line_length, widest); }
    // The rough number of multiply-adds that a source row takes.
    double row_cost() const {
        double cost = source_.width;
        for (const Job& job : jobs)
            if (job.resampled) cost += job.size.width * (job.across.stride * 2.0 + 6 * 4);
        return cost;
    }

    void clear(int b) {
        for (Job& job : jobs)
            if (job.resampled)
                std::fill(job.sums.get() + job.block_at[b], job.sums.get() + job.block_at[b + 1], 0.0f);
    }

    // Source row `row` into line r of the scratch.
    void premultiply(const Rgba* row, Scratch& s, int r) const {
        k.premultiply[opaque_](row, source_.width, s.line(r));
    }

    // Block b whole, its rows from `rows`' first on.
    void pass_block(int b, ImageView rows, Scratch& s) {
        clear(b);
        for (int y0 = block_begin(b); y0 < block_end(b); y0 += 4) {
            int n = std::min(4, block_end(b) - y0);
            for (int r = 0; r < n; ++r) premultiply(rows.row(y0 - block_begin(b) + r), s, r);
            pass(b, y0, n, s);
        }
    }

    // Source rows y0 … y0 + n − 1 (n at most 4, all in block b), in the scratch's first n lines,
    // through both passes of every size.
    void pass(int b, int y0, int n, Scratch& s) {
        const Line* in[4];
        for (int r = 0; r < 4; ++r) in[r] = s.line(r < n ? r : 0);
        for (Job& job : jobs) {
            if (!job.resampled || y0 + n <= job.first_row || y0 >= job.end_row) continue;
            std::size_t row = job.row_floats();
            float* out[4] = {s.passed.data(), s.passed.data() + row, s.passed.data() + 2 * row,
                             s.passed.data() + 3 * row};
            k.horizontal[opaque_](in, job.across, job.size.width, out);
            const float* rows4[4] = {out[0], out[1], out[2], out[3]};
            // The output rows that these four source rows reach, within this block's share.
            int y_end = std::min(job.block_end[b], first_beginning(job.down, y0 + n));
            for (int y = std::max(job.block_first[b], first_reaching(job.down, y0)); y < y_end; ++y) {
                float weight[4] = {};
                for (int r = 0; r < n; ++r)
                    if (int t = y0 + r - job.down.first[y]; t >= 0 && t < job.down.count[y])
                        weight[r] = job.down.of(y)[t];
                float* sum = job.sums.get() + job.block_at[b] + (y - job.block_first[b]) * row;
                k.accumulate(sum, rows4, weight, row);
            }
        }
    }

    // Once every block has passed: each output row, the sums of the blocks that reached it, in
    // block order, back to bytes; the results in the order of the sizes.
    std::vector<Image> finish() {
        struct Row {
            Job* job;
            int y;
        };
        std::vector<Row> out_rows;
        for (Job& job : jobs)
            if (job.resampled)
                for (int y = 0; y < job.size.height; ++y) out_rows.push_back({&job, y});
        parallel_for(out_rows.size(), 16.0 * widest, [&](std::size_t begin, std::size_t end) {
            std::vector<float> total(std::size_t(widest) * 4);
            for (std::size_t i = begin; i < end; ++i) {
                auto [job, y] = out_rows[i];
                std::size_t row = job->row_floats();
                const float* sum = nullptr;
                for (std::size_t b = 0; b < job->block_first.size(); ++b) {
                    if (y < job->block_first[b] || y >= job->block_end[b]) continue;
                    const float* part = job->sums.get() + job->block_at[b] + (y - job->block_first[b]) * row;
                    if (!sum) {
                        sum = part;  // the sums of one block serve as they are
                    } else {
                        if (sum != total.data()) std::copy_n(sum, row, total.data());
                        add(total.data(), part, row);
                        sum = total.data();
                    }
                }
                k.unpremultiply(sum, job->size.width, job->result.row(y));
            }
        });
        std::vector<Image> results;
        results.reserve(jobs.size());
        for (Job& job : jobs) results.push_back(std::move(job.result));
        return results;
    }

    const Kernels& k;
    std::vector<Job> jobs;
    int first_row = 0, end_row = 0, block_rows = 0, blocks = 0;

private:
    Size source_;
    bool opaque_;
    int widest = 0;
    std::size_t line_length = 0;
};

}  // namespace

std::vector<ResampleIsa> resample_isas() {
    std::vector<ResampleIsa> isas{ResampleIsa::plain};
#if ICON_IMAGES_X86
    isas.push_back(ResampleIsa::sse2);
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return isas;
    isas.push_back(ResampleIsa::avx2);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vnni"))
        isas.push_back(ResampleIsa::avx512);
#endif
    return isas;
}

void use_resample_isa(ResampleIsa isa) {
    chosen = &kernels_of(isa);
}

std::vector<Image> resize_each(ImageView source, std::span<const Size> sizes) {
    if (source.empty()) throw std::invalid_argument("an empty image cannot be resized");
    Resampling work({source.width(), source.height()}, sizes, false);
    for (Job& job : work.jobs)
        if (!job.resampled) job.result = Image(source);
    if (!work.resamples()) return work.finish();

    parallel_for(work.blocks, work.row_cost() * work.block_rows, [&](std::size_t begin, std::size_t end) {
        Scratch scratch = work.scratch();
        for (int b = int(begin); b < int(end); ++b) {
            const int y = work.block_begin(b);
            work.pass_block(b, {source.row(y), source.width(), work.block_end(b) - y, source.stride()},
                            scratch);
        }
    });
    return work.finish();
}

Image resize(ImageView source, int width, int height) {
    Size size{width, height};
    return std::move(resize_each(source, {&size, 1}).front());
}

namespace {

// A row into a band that another core is to read: stored past this core's caches where the processor
// can, so that the band's lines, last held by a helper, are not fetched back only to be overwritten.
void copy_past_cache(const Rgba* from, int width, Rgba* to) {
#if ICON_IMAGES_X86
    int x = 0;
    for (; x < width && reinterpret_cast<std::uintptr_t>(to + x) % 16; ++x) to[x] = from[x];
    for (; x + 4 <= width; x += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + x),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)));
    std::copy(from + x, from + width, to + x);
#else
    std::copy_n(from, width, to);
#endif
}

// The blocks of a RowResizer passed on helper threads while the decoder makes the next rows: each
// block's rows are copied into a band of their own as they come, and the full band is queued for the
// first helper free. A block is passed whole by one thread into its own sums, so the results are the
// same whichever thread takes it and in whatever order. A few bands go round, so that a decoder
// faster than the helpers waits for one rather than holding the picture.
class Helpers {
public:
    Helpers(Resampling& resampling, int width, int threads)
        : resampling_(resampling), width_(width), most_bands_(threads + 1) {
        try {
            for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            // No more threads to be had: those started do the work.
        }
    }
    ~Helpers() { close(); }
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

    bool running() const { return !threads_.empty(); }

    // Row y of the source, in block b, into that block's band.
    void row(int b, int y, const Rgba* pixels) {
        const int first = resampling_.block_begin(b);
        if (y == first) band_ = free_band();
        copy_past_cache(pixels, width_, band_.get() + std::size_t(y - first) * width_);
        if (y + 1 < resampling_.block_end(b)) return;
#if ICON_IMAGES_X86
        _mm_sfence();  // the streamed stores seen before the band is
#endif
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({b, std::move(band_)});
        }
        changed_.notify_all();
    }

    // Once the last band is queued: when every one has been passed. Throws what a helper threw.
    void finish() {
        close();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    using Band = std::unique_ptr<Rgba[]>;
    struct Queued {
        int block;
        Band band;
    };

    Band free_band() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || bands_ < most_bands_; });
        if (free_.empty()) {
            ++bands_;
            lock.unlock();
            return Band(new Rgba[std::size_t(resampling_.block_rows) * width_]);
        }
        Band band = std::move(free_.back());
        free_.pop_back();
        return band;
    }

    void serve() {
        std::optional<Scratch> scratch;
        for (;;) {
            Queued next;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
                if (queue_.empty()) return;
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                if (!scratch) scratch.emplace(resampling_.scratch());
                const int rows = resampling_.block_end(next.block) - resampling_.block_begin(next.block);
                resampling_.pass_block(next.block, {next.band.get(), width_, rows, width_}, *scratch);
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                free_.push_back(std::move(next.band));
            }
            changed_.notify_all();
        }
    }

    // The queue drained, every helper ended.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

    Resampling& resampling_;
    const int width_;
    const int most_bands_;
    int bands_ = 0;  // made so far
    Band band_;      // the block whose rows are coming in
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Queued> queue_;
    std::vector<Band> free_;
    bool closing_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

// Helper threads for a RowResizer: a decoder takes several times what the passes take, so two keep
// up with it, and more would only fetch the bands from more caches; none for a source too small to
// gain from them.
int helpers_for(const Resampling& r) {
    constexpr int most = 2;
    constexpr double worth_a_thread = 1 << 21;
    if (!r.resamples() || r.row_cost() * (r.end_row - r.first_row) < worth_a_thread) return 0;
    return std::min(most, thread_count() - 1);
}

}  // namespace

struct RowResizer::Work {
    Work(Size source, std::span<const Size> sizes, bool opaque)
        : resampling(source, sizes, opaque), scratch(resampling.scratch()) {
        if (int threads = helpers_for(resampling); threads > 0) {
            helpers.emplace(resampling, source.width, threads);
            if (!helpers->running()) helpers.reset();
        }
    }
    Resampling resampling;
    Scratch scratch;
    std::optional<Helpers> helpers;  // none: every row passed on the calling thread
    int y = 0;                       // the next source row
    int group_begin = 0;             // the first source row in the scratch
    int group_rows = 0;              // how many are there
};

RowResizer::RowResizer(Size source, std::span<const Size> sizes, bool opaque)
    : source_(source), work_(std::make_unique<Work>(source, sizes, opaque)) {
    for (Job& job : work_->resampling.jobs)
        if (!job.resampled) job.result = Image(source.width, source.height);
}

RowResizer::~RowResizer() = default;

void RowResizer::row(const Rgba* pixels) {
    Work& w = *work_;
    Resampling& r = w.resampling;
    if (w.y >= source_.height) throw std::logic_error("more rows than the source has");
    const int y = w.y++;
    for (Job& job : r.jobs)
        if (!job.resampled) std::copy_n(pixels, source_.width, job.result.row(y));
    if (y < r.first_row || y >= r.end_row) return;
    const int b = r.block_of(y);
    if (w.helpers) return w.helpers->row(b, y, pixels);
    // The same groups of four as resize_each() takes, from each block's first row on.
    if (y == r.block_begin(b)) r.clear(b);
    if (w.group_rows == 0) w.group_begin = y;
    r.premultiply(pixels, w.scratch, w.group_rows++);
    if (w.group_rows == 4 || y + 1 == r.block_end(b)) {
        r.pass(b, w.group_begin, w.group_rows, w.scratch);
        w.group_rows = 0;
    }
}

std::vector<Image> RowResizer::finish() {
    if (work_->y != source_.height) throw std::logic_error("the source's rows have not all arrived");
    if (work_->helpers) work_->helpers->finish();
    return work_->resampling.finish();
}

}  // namespace icon_images
