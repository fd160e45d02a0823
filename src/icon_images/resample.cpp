#include "icon_images/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

#include "icon_images/parallel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace icon_images {
namespace {

constexpr double lanczos_support = 3;

double sinc(double x) {
    if (x == 0) return 1;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos(double x) {
    return std::abs(x) < lanczos_support ? sinc(x) * sinc(x / lanczos_support) : 0;
}

// For one axis: which source pixels each output pixel draws on, and with what weights.
struct Taps {
    std::vector<int> first;  // per output pixel, the first source pixel used
    std::vector<int> count;  // and how many
    // Per output pixel, `stride` weights (a multiple of 8, the unused ones 0), each repeated four
    // times, once for each channel: the horizontal loop is then a plain element-wise multiply-add
    // over eight pixels at a time, without a remainder.
    int stride = 0;
    std::vector<float> weights;

    const float* of(int out) const { return weights.data() + std::size_t(out) * stride * 4; }
};

Taps make_taps(int in, int out) {
    Taps taps;
    taps.first.resize(out);
    taps.count.resize(out);
    double scale = double(in) / out;
    double widen = std::max(scale, 1.0);
    double support = lanczos_support * widen;
    // Same size: each output pixel is its source pixel, exactly.
    taps.stride = in == out ? 8 : (int(std::ceil(2 * support)) + 1 + 7) / 8 * 8;
    taps.weights.assign(std::size_t(out) * taps.stride * 4, 0.0f);

    std::vector<double> w(taps.stride);
    for (int x = 0; x < out; ++x) {
        int first = x, last = x + 1;
        w[0] = 1;
        if (in != out) {
            // Output pixel x covers source [x, x + 1) · scale; source pixel j has its centre at j + 0.5.
            double centre = (x + 0.5) * scale;
            first = std::max(0, int(std::floor(centre - support - 0.5)) + 1);
            last = std::min(in, int(std::ceil(centre + support - 0.5)));
            double sum = 0;
            for (int j = first; j < last; ++j) sum += w[j - first] = lanczos((j + 0.5 - centre) / widen);
            for (int j = first; j < last; ++j) w[j - first] /= sum;
        }
        taps.first[x] = first;
        taps.count[x] = last - first;
        float* weights = taps.weights.data() + std::size_t(x) * taps.stride * 4;
        for (int k = 0; k < last - first; ++k) std::fill_n(weights + 4 * k, 4, float(w[k]));
    }
    return taps;
}

// A row as premultiplied floats, the colours scaled by alpha / 255. g++ does not vectorise the
// conversion of bytes to floats by itself, hence SSE2, which every x86-64 processor has.
void premultiply(const Rgba* in, int width, float* out) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 colour_lanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 alpha_lane = _mm_setr_ps(0, 0, 0, 1);
    for (int x = 0; x < width; ++x) {
        std::int32_t pixel;
        std::memcpy(&pixel, in + x, 4);
        __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(pixel), zero), zero);
        __m128 value = _mm_cvtepi32_ps(bytes);
        __m128 alpha =
            _mm_mul_ps(_mm_shuffle_ps(value, value, _MM_SHUFFLE(3, 3, 3, 3)), _mm_set1_ps(1.0f / 255));
        __m128 scale = _mm_or_ps(_mm_and_ps(alpha, colour_lanes), alpha_lane);  // (f, f, f, 1)
        _mm_storeu_ps(out + 4 * x, _mm_mul_ps(value, scale));
    }
#else
    for (int x = 0; x < width; ++x) {
        float f = in[x].a * (1.0f / 255);
        out[4 * x + 0] = in[x].r * f;
        out[4 * x + 1] = in[x].g * f;
        out[4 * x + 2] = in[x].b * f;
        out[4 * x + 3] = in[x].a;
    }
#endif
}

// The inner loops, written once in blocks of whole pixels that g++ turns into vector instructions,
// and compiled twice on x86-64: for the baseline processor (SSE2) and for one with AVX2 and FMA,
// chosen at run time.

// One row through the horizontal taps. `in` must hold `taps.stride` readable pixels past the last
// first-tap, which the caller's zero padding provides.
[[gnu::always_inline]] inline void horizontal_kernel(const float* in, const Taps& taps, int width,
                                                     float* out) {
    for (int x = 0; x < width; ++x) {
        const float* w = taps.of(x);
        const float* p = in + 4 * std::size_t(taps.first[x]);
        int n = ((taps.count[x] + 7) & ~7) * 4;
        // Four accumulators of two pixels each keep the additions independent; with AVX each is one
        // register.
        float s0[8] = {}, s1[8] = {}, s2[8] = {}, s3[8] = {};
        for (int k = 0; k < n; k += 32) {
            for (int c = 0; c < 8; ++c) s0[c] += w[k + c] * p[k + c];
            for (int c = 0; c < 8; ++c) s1[c] += w[k + 8 + c] * p[k + 8 + c];
            for (int c = 0; c < 8; ++c) s2[c] += w[k + 16 + c] * p[k + 16 + c];
            for (int c = 0; c < 8; ++c) s3[c] += w[k + 24 + c] * p[k + 24 + c];
        }
        for (int c = 0; c < 4; ++c)
            out[4 * x + c] =
                ((s0[c] + s0[4 + c]) + (s1[c] + s1[4 + c])) + ((s2[c] + s2[4 + c]) + (s3[c] + s3[4 + c]));
    }
}

// sum += weight × in, over n floats (a multiple of 4). The two never overlap; without saying so
// the compiler would keep to one float at a time.
[[gnu::always_inline]] inline void accumulate_kernel(float* __restrict sum, const float* __restrict in,
                                                     float weight, std::size_t n) {
    for (std::size_t j = 0; j < n; j += 4)
        for (int c = 0; c < 4; ++c) sum[j + c] += weight * in[j + c];
}

struct Kernels {
    void (*horizontal)(const float*, const Taps&, int, float*);
    void (*accumulate)(float*, const float*, float, std::size_t);
};

void horizontal_baseline(const float* in, const Taps& taps, int width, float* out) {
    horizontal_kernel(in, taps, width, out);
}
void accumulate_baseline(float* sum, const float* in, float weight, std::size_t n) {
    accumulate_kernel(sum, in, weight, n);
}

#if defined(__GNUC__) && defined(__x86_64__)
[[gnu::target("avx2,fma")]] void horizontal_avx2(const float* in, const Taps& taps, int width, float* out) {
    horizontal_kernel(in, taps, width, out);
}
[[gnu::target("avx2,fma")]] void accumulate_avx2(float* sum, const float* in, float weight, std::size_t n) {
    accumulate_kernel(sum, in, weight, n);
}
#endif

const Kernels& kernels() {
    static const Kernels chosen = [] {
#if defined(__GNUC__) && defined(__x86_64__)
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
            return Kernels{horizontal_avx2, accumulate_avx2};
#endif
        return Kernels{horizontal_baseline, accumulate_baseline};
    }();
    return chosen;
}

std::uint8_t to_byte(float v) {
    return v <= 0 ? 0 : v >= 255 ? 255 : std::uint8_t(v + 0.5f);
}

// Premultiplied floats back to RGBA bytes; a pixel that comes out fully transparent is (0, 0, 0, 0).
void unpremultiply(const float* in, int width, Rgba* out) {
    for (int x = 0; x < width; ++x) {
        const float* p = in + 4 * x;
        std::uint8_t a = to_byte(p[3]);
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
    Taps across, down;
    int first_row = 0, end_row = 0;  // the source rows the vertical pass reads
    // Those rows after the horizontal pass, premultiplied. Left uninitialised: the pass writes every
    // value, and the pages are then first touched by the threads that fill them, not all by one.
    std::unique_ptr<float[]> rows;
    Image result;

    float* row(int source_row) { return rows.get() + std::size_t(source_row - first_row) * size.width * 4; }
};

}  // namespace

std::vector<Image> resize_each(ImageView source, std::span<const Size> sizes) {
    if (source.empty()) throw std::invalid_argument("an empty image cannot be resized");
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
        job.across = make_taps(source.width(), w);
        job.down = make_taps(source.height(), h);
        job.first_row = job.down.first.front();
        job.end_row = job.down.first.back() + job.down.count.back();
        job.rows.reset(new float[std::size_t(job.end_row - job.first_row) * w * 4]);
        first_row = std::min(first_row, job.first_row);
        end_row = std::max(end_row, job.end_row);
        widest = std::max(widest, w);
        stride = std::max(stride, job.across.stride);
    }

    // Horizontal pass: each source row is premultiplied once and serves every size that needs it.
    double row_cost = source.width();
    for (const Job& job : jobs) row_cost += double(job.size.width) * job.across.stride;
    parallel_for(std::max(0, end_row - first_row), row_cost, [&](std::size_t begin, std::size_t end) {
        std::vector<float> line((std::size_t(source.width()) + stride) * 4, 0.0f);
        for (std::size_t i = begin; i < end; ++i) {
            int y = first_row + int(i);
            premultiply(source.row(y), source.width(), line.data());
            for (Job& job : jobs)
                if (y >= job.first_row && y < job.end_row)
                    kernels().horizontal(line.data(), job.across, job.size.width, job.row(y));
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
                const Taps& down = job->down;
                std::size_t n = std::size_t(job->size.width) * 4;
                std::fill_n(sums.data(), n * (last - first), 0.0f);
                // Each output row's taps start no earlier and end no earlier than the previous row's.
                for (int r = down.first[first]; r < down.first[last - 1] + down.count[last - 1]; ++r) {
                    const float* in = job->row(r);
                    for (int y = first; y < last; ++y)
                        if (int k = r - down.first[y]; k >= 0 && k < down.count[y])
                            kernels().accumulate(sums.data() + n * (y - first), in, down.of(y)[4 * k], n);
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
