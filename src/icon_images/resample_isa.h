// Which instruction set the resampler's inner loops use. They are written once for each, and the
// best that the processor has is taken; the tests hold each one against an exact result.
#pragma once

#include <vector>

namespace icon_images {

// avx512: AVX-512 BW with its 16-bit dot product (VNNI).
enum class ResampleIsa { plain, sse2, avx2, avx512 };

// The sets this processor can run, the plain C++ loops first.
std::vector<ResampleIsa> resample_isas();

// Every resize from now on uses `isa`, one of resample_isas().
void use_resample_isa(ResampleIsa isa);

}  // namespace icon_images
