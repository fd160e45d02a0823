// Which instruction set the resampler's inner loops use. They are written once for each, and the
// best that the processor has is taken; the tests hold each one against an exact result.
#pragma once

#include <vector>

namespace icon_images {

enum class ResampleIsa { plain, sse2, avx2 };

// The sets this processor can run, the plain C++ loops first.
std::vector<ResampleIsa> resample_isas();

// Every resize from now on uses `isa`, one of resample_isas().
void use_resample_isa(ResampleIsa isa);

}  // namespace icon_images
