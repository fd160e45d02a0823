#include "icon_images/resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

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
        auto theta_of = [&](int j) { return (j + 0.5 - centre) / widen * (std::numbers::pi / 3); };
        double before = std::sin(theta_of(first) - delta), s = std::sin(theta_of(first)), sum = 0;
        for (int j = first; j < last; ++j) {
            double theta = theta_of(j);
            if (std::abs(theta) < 0.5) s = std::sin(theta);
            double v = theta == 0                            ? 1
                       : std::abs(theta) >= std::numbers::pi ? 0
                                                             : s * s * (3 - 4 * s * s) / (3 * theta * theta);
            sum += w[j - first] = v;
            double next = twice_cos * s - before;
            before = s;
            s = next;
        }
        for (int j = first; j < last; ++j) w[j - first] /= sum;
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
using Line = std::int16_t;
constexpr int line_offset = 32768;

// The horizontal taps in 16-bit fixed point, in whole pairs of taps from an even source pixel on.
struct Across {
    std::vector<int> first_pair, pairs;  // per output pixel; pairs is even, and may overrun the row
    int stride = 0;                      // pairs per output pixel in coef
    std::vector<std::int16_t> coef;      // per pair, the even tap's weight, then the odd one's
    float unit = 0;                      // 1 / the fixed-point unit
};

Across fixed_across(const Weights& t) {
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
    a.unit = 1.0f / float(1 << bits);
    a.first_pair.resize(out);
    a.pairs.resize(out);
    for (int x = 0; x < out; ++x) {
        int taps = t.first[x] % 2 + t.count[x];
        a.pairs[x] = ((taps + 1) / 2 + 1) / 2 * 2;
        a.stride = std::max(a.stride, a.pairs[x]);
    }
    a.coef.assign(std::size_t(out) * a.stride * 2, 0);
    for (int x = 0; x < out; ++x) {
        a.first_pair[x] = t.first[x] / 2;
        std::int16_t* q = a.coef.data() + std::size_t(x) * a.stride * 2 + t.first[x] % 2;
        const double* w = t.w.data() + std::size_t(x) * t.stride;
        int sum = 0, biggest = 0;
        for (int k = 0; k < t.count[x]; ++k) {
            sum += q[k] = std::int16_t(std::lround(w[k] * (1 << bits)));
            if (std::abs(w[k]) > std::abs(w[biggest])) biggest = k;
        }
        q[biggest] = std::int16_t(q[biggest] + (1 << bits) - sum);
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

// The inner loops. The horizontal one takes four rows at a time, so that each weight loaded
// serves four rows; its output is the weighted sum as a float, in the units of the line (c × a).
struct Kernels {
    void (*premultiply)(const Rgba* in, int width, Line* out);
    void (*horizontal)(const Line* const in[4], const Across& taps, int width, float* const out[4]);
    void (*accumulate)(float* sum, const float* in, float weight, std::size_t n);
};

// The plain loops, the reference for the others and what a processor without them runs.

inline Line line_value(int v) {
    return Line(v - line_offset);
}

void premultiply_plain(const Rgba* in, int width, Line* out) {
    for (int x = 0; x < width; x += 2) {
        Rgba p = in[x], q = x + 1 < width ? in[x + 1] : Rgba{};
        Line* o = out + 4 * x;
        o[0] = line_value(p.r * p.a), o[1] = line_value(q.r * q.a);
        o[2] = line_value(p.g * p.a), o[3] = line_value(q.g * q.a);
        o[4] = line_value(p.b * p.a), o[5] = line_value(q.b * q.a);
        o[6] = line_value(p.a * 255), o[7] = line_value(q.a * 255);
    }
}

void horizontal_plain(const Line* const in[4], const Across& taps, int width, float* const out[4]) {
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < width; ++x) {
            const Line* p = in[r] + 8 * std::size_t(taps.first_pair[x]);
            const std::int16_t* c = taps.coef.data() + std::size_t(x) * taps.stride * 2;
            std::int32_t s[4] = {};
            for (int m = 0; m < taps.pairs[x]; ++m, p += 8, c += 2)
                for (int ch = 0; ch < 4; ++ch) s[ch] += p[2 * ch] * c[0] + p[2 * ch + 1] * c[1];
            for (int ch = 0; ch < 4; ++ch) out[r][4 * x + ch] = float(s[ch]) * taps.unit + line_offset;
        }
}

// sum += weight × in, over n floats (a multiple of 4). The two never overlap; without saying so
// the compiler would keep to one float at a time.
[[gnu::always_inline]] inline void accumulate_kernel(float* __restrict sum, const float* __restrict in,
                                                     float weight, std::size_t n) {
    for (std::size_t j = 0; j < n; j += 4)
        for (int c = 0; c < 4; ++c) sum[j + c] += weight * in[j + c];
}

void accumulate_plain(float* sum, const float* in, float weight, std::size_t n) {
    accumulate_kernel(sum, in, weight, n);
}

#if ICON_IMAGES_X86

// SSE2, which every x86-64 processor has.

void premultiply_sse2(const Rgba* in, int width, Line* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i colours = _mm_setr_epi16(-1, -1, -1, -1, -1, -1, 0, 0);
    const __m128i opaque = _mm_setr_epi16(0, 0, 0, 0, 0, 0, 255, 255);
    const __m128i offset = _mm_set1_epi16(-32768);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        __m128i spread = _mm_shuffle_epi32(pixels, _MM_SHUFFLE(3, 1, 2, 0));             // p0 p2 p1 p3
        __m128i paired = _mm_unpacklo_epi8(spread, _mm_unpackhi_epi64(spread, spread));  // r0 r1 g0 g1 …
        for (int half = 0; half < 2; ++half) {
            __m128i pair = half ? _mm_unpackhi_epi8(paired, zero) : _mm_unpacklo_epi8(paired, zero);
            __m128i alpha = _mm_shuffle_epi32(pair, _MM_SHUFFLE(3, 3, 3, 3));  // a0 a1 a0 a1 …
            __m128i by = _mm_or_si128(_mm_and_si128(alpha, colours), opaque);
            __m128i value = _mm_xor_si128(_mm_mullo_epi16(pair, by), offset);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x + 8 * half), value);
        }
    }
    premultiply_plain(in + x, width - x, out + 4 * x);
}

inline __m128 line_floats(__m128i sum, __m128 unit) {
    return _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(sum), unit), _mm_set1_ps(line_offset));
}

inline __m128i load_sse2(const Line* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void horizontal_sse2(const Line* const in[4], const Across& taps, int width, float* const out[4]) {
    const __m128 unit = _mm_set1_ps(taps.unit);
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
        _mm_storeu_ps(out[0] + 4 * x, line_floats(s0, unit));
        _mm_storeu_ps(out[1] + 4 * x, line_floats(s1, unit));
        _mm_storeu_ps(out[2] + 4 * x, line_floats(s2, unit));
        _mm_storeu_ps(out[3] + 4 * x, line_floats(s3, unit));
    }
}

// AVX2 and FMA: the same, twice as wide.

[[gnu::target("avx2,fma")]] void premultiply_avx2(const Rgba* in, int width, Line* out) {
    const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                           0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i colours = _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, 0, 0, -1, -1, -1, -1, -1, -1, 0, 0);
    const __m256i opaque = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255);
    const __m256i offset = _mm256_set1_epi16(-32768);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i paired =
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x)), pairs);
        for (int half = 0; half < 2; ++half) {
            __m256i two = _mm256_cvtepu8_epi16(half ? _mm256_extracti128_si256(paired, 1)
                                                    : _mm256_castsi256_si128(paired));  // two pairs
            __m256i alpha = _mm256_shuffle_epi32(two, _MM_SHUFFLE(3, 3, 3, 3));
            __m256i by = _mm256_or_si256(_mm256_and_si256(alpha, colours), opaque);
            __m256i value = _mm256_xor_si256(_mm256_mullo_epi16(two, by), offset);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x + 16 * half), value);
        }
    }
    premultiply_plain(in + x, width - x, out + 4 * x);
}

[[gnu::target("avx2,fma")]] inline __m128 line_floats_avx2(__m256i sum, __m128 unit) {
    __m128i both = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    return _mm_fmadd_ps(_mm_cvtepi32_ps(both), unit, _mm_set1_ps(line_offset));
}

[[gnu::target("avx2,fma")]] inline __m256i load_avx2(const Line* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::target("avx2,fma")]] void horizontal_avx2(const Line* const in[4], const Across& taps, int width,
                                                 float* const out[4]) {
    const __m128 unit = _mm_set1_ps(taps.unit);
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
        _mm_storeu_ps(out[0] + 4 * x, line_floats_avx2(s0, unit));
        _mm_storeu_ps(out[1] + 4 * x, line_floats_avx2(s1, unit));
        _mm_storeu_ps(out[2] + 4 * x, line_floats_avx2(s2, unit));
        _mm_storeu_ps(out[3] + 4 * x, line_floats_avx2(s3, unit));
    }
}

[[gnu::target("avx2,fma")]] void accumulate_avx2(float* sum, const float* in, float weight, std::size_t n) {
    accumulate_kernel(sum, in, weight, n);
}

#endif

const Kernels plain_kernels{premultiply_plain, horizontal_plain, accumulate_plain};
#if ICON_IMAGES_X86
const Kernels sse2_kernels{premultiply_sse2, horizontal_sse2, accumulate_plain};
const Kernels avx2_kernels{premultiply_avx2, horizontal_avx2, accumulate_avx2};
#endif

const Kernels& kernels_of(ResampleIsa isa) {
    switch (isa) {
#if ICON_IMAGES_X86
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

std::uint8_t to_byte(float v) {
    return v <= 0 ? 0 : v >= 255 ? 255 : std::uint8_t(v + 0.5f);
}

// Sums in the units of the line (c × a, a × 255) back to RGBA bytes; a pixel that comes out fully
// transparent is (0, 0, 0, 0).
void unpremultiply(const float* in, int width, Rgba* out) {
    for (int x = 0; x < width; ++x) {
        const float* p = in + 4 * x;
        std::uint8_t a = to_byte(p[3] * (1.0f / 255));
        if (a == 0) {
            out[x] = {};
            continue;
        }
        float k = 255 / p[3];
        out[x] = {to_byte(p[0] * k), to_byte(p[1] * k), to_byte(p[2] * k), a};
    }
}

// One requested size on its way through the two passes.
struct Job {
    Size size;
    Across across;
    Down down;
    int first_row = 0, end_row = 0;  // the source rows the vertical pass reads
    // Those rows after the horizontal pass. Left uninitialised: the pass writes every value, and
    // the pages are then first touched by the threads that fill them, not all by one.
    std::unique_ptr<float[]> rows;
    Image result;

    float* row(int source_row) { return rows.get() + std::size_t(source_row - first_row) * size.width * 4; }
};

}  // namespace

std::vector<ResampleIsa> resample_isas() {
    std::vector<ResampleIsa> isas{ResampleIsa::plain};
#if ICON_IMAGES_X86
    isas.push_back(ResampleIsa::sse2);
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) isas.push_back(ResampleIsa::avx2);
#endif
    return isas;
}

void use_resample_isa(ResampleIsa isa) {
    chosen = &kernels_of(isa);
}

std::vector<Image> resize_each(ImageView source, std::span<const Size> sizes) {
    if (source.empty()) throw std::invalid_argument("an empty image cannot be resized");
    const Kernels& k = current_kernels();
    std::vector<Job> jobs(sizes.size());
    int first_row = source.height(), end_row = 0, widest = 0, stride = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Job& job = jobs[i];
        job.size = sizes[i];
        auto [w, h] = job.size;
        if (w < 1 || h < 1)
            throw std::invalid_argument("cannot resize to " + std::to_string(w) + " × " + std::to_string(h));
        if (w == source.width() && h == source.height()) {
            job.result = Image(source);
            continue;
        }
        job.result = Image(w, h);
        job.across = fixed_across(lanczos_weights(source.width(), w));
        job.down = float_down(lanczos_weights(source.height(), h));
        job.first_row = job.down.first.front();
        job.end_row = job.down.first.back() + job.down.count.back();
        job.rows.reset(new float[std::size_t(job.end_row - job.first_row) * w * 4]);
        first_row = std::min(first_row, job.first_row);
        end_row = std::max(end_row, job.end_row);
        widest = std::max(widest, w);
        stride = std::max(stride, job.across.stride);
    }

    // Horizontal pass, four source rows at a time: each row is premultiplied once and serves
    // every size that needs it. A line holds the row's pixel pairs and, zeroed, as many pairs
    // again as the last output pixel's taps may overrun it by.
    std::size_t line_length = (std::size_t(source.width() + 1) / 2 + stride) * 8;
    double group_cost = 4.0 * source.width();
    for (const Job& job : jobs) group_cost += 4.0 * job.size.width * job.across.stride * 2;
    int groups = std::max(0, end_row - first_row + 3) / 4;
    parallel_for(groups, group_cost, [&](std::size_t begin, std::size_t end) {
        std::vector<Line> lines(4 * line_length, 0);
        std::vector<float> unused(std::size_t(widest) * 4);
        for (std::size_t g = begin; g < end; ++g) {
            int y0 = first_row + 4 * int(g), n = std::min(4, end_row - y0);
            const Line* in[4];
            for (int r = 0; r < 4; ++r) {
                in[r] = lines.data() + (r < n ? r : 0) * line_length;
                if (r < n) k.premultiply(source.row(y0 + r), source.width(), lines.data() + r * line_length);
            }
            for (Job& job : jobs) {
                if (!job.rows || y0 + n <= job.first_row || y0 >= job.end_row) continue;
                float* out[4];
                for (int r = 0; r < 4; ++r) {
                    int y = y0 + r;
                    out[r] = r < n && y >= job.first_row && y < job.end_row ? job.row(y) : unused.data();
                }
                k.horizontal(in, job.across, job.size.width, out);
            }
        }
    });

    // Vertical pass, in bands of output rows: each row of the intermediate is read once per band
    // and added into every output row of the band that uses it, while the band's sums stay in cache.
    constexpr int band_rows = 8;
    struct Band {
        Job* job;
        int first, end;  // output rows
    };
    std::vector<Band> bands;
    double taps = 0;
    for (Job& job : jobs) {
        if (!job.rows) continue;
        for (int y = 0; y < job.size.height; y += band_rows)
            bands.push_back({&job, y, std::min(job.size.height, y + band_rows)});
        taps += double(job.size.width) * job.size.height * job.down.stride;
    }
    parallel_for(
        bands.size(), bands.empty() ? 0 : taps / bands.size(), [&](std::size_t begin, std::size_t end) {
            std::vector<float> sums(std::size_t(widest) * 4 * band_rows);
            for (std::size_t i = begin; i < end; ++i) {
                auto [job, first, last] = bands[i];
                const Down& down = job->down;
                std::size_t n = std::size_t(job->size.width) * 4;
                std::fill_n(sums.data(), n * (last - first), 0.0f);
                // Each output row's taps start no earlier and end no earlier than the previous row's.
                for (int r = down.first[first]; r < down.first[last - 1] + down.count[last - 1]; ++r) {
                    const float* in = job->row(r);
                    for (int y = first; y < last; ++y)
                        if (int t = r - down.first[y]; t >= 0 && t < down.count[y])
                            k.accumulate(sums.data() + n * (y - first), in, down.of(y)[t], n);
                }
                for (int y = first; y < last; ++y)
                    unpremultiply(sums.data() + n * (y - first), job->size.width, job->result.row(y));
            }
        });

    std::vector<Image> results;
    results.reserve(jobs.size());
    for (Job& job : jobs) results.push_back(std::move(job.result));
    return results;
}

Image resize(ImageView source, int width, int height) {
    Size size{width, height};
    return std::move(resize_each(source, {&size, 1}).front());
}

}  // namespace icon_images
