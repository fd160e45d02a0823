// Colouring an icon in another colour so that it looks drawn in it, not filtered.
//
// The work is done in OkLab (Björn Ottosson's perceptual space) on the exact sRGB transfer function.
// Every chromatic pixel takes the chosen hue; its chroma is the chosen colour's, scaled by how
// saturated the pixel was beside the icon's dominant chroma, so that the shading's saturation
// structure stays; its lightness is the icon's own, remapped in order so that the mean lightness of
// the chromatic pixels moves toward the chosen colour's (highlights stay highlights, the outline
// stays darker). Neutral pixels (paper, shadows) stay as they are, alpha is never touched, and a
// colour that falls outside sRGB loses chroma rather than having its channels clipped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "icon_images/image.h"

namespace icon_images {

struct Colour {
    std::uint8_t r, g, b;
    friend bool operator==(const Colour&, const Colour&) = default;
};

struct OkLab {
    float L, a, b;
};

// The exact sRGB transfer function, to and from linear light, and OkLab of an 8-bit colour.
double srgb_to_linear(double encoded);
double linear_to_srgb(double linear);
OkLab to_oklab(Colour colour);
// The nearest 8-bit colour, each channel clamped to sRGB.
Colour from_oklab(OkLab lab);

// Below this chroma a pixel is neutral and keeps its colour; from CHROMATIC_CHROMA on it takes the
// new colour fully, and in between the two are mixed, so that antialiased edges stay smooth.
inline constexpr float NEUTRAL_CHROMA = 0.025f;
inline constexpr float CHROMATIC_CHROMA = 0.05f;

// The recolouring of one icon toward `target`, its statistics (dominant chroma, mean lightness of
// the chromatic pixels) taken once from `reference`, so that every size of the icon gets the same
// mapping. An icon with hardly any chromatic pixels (a grey drive) is tinted instead: each visible
// pixel takes the hue, with chroma that fades toward black and white.
class Recolour {
public:
    Recolour(ImageView reference, Colour target);

    // Rows [y0, y1) of `image`, in place.
    void apply(Image& image, int y0, int y1) const;
    void apply(Image& image) const { apply(image, 0, image.height()); }

    // What the reference showed, for tests and for finding the folder's panel.
    float dominant_chroma() const { return dominant_chroma_; }
    float mean_lightness() const { return mean_lightness_; }
    bool tinted() const { return tint_; }

private:
    float map_lightness(float L) const;

    OkLab target_{};
    float target_chroma_ = 0, cos_hue_ = 1, sin_hue_ = 0;
    float dominant_chroma_ = 1, mean_lightness_ = 0.5f, new_mean_ = 0.5f;
    bool tint_ = false;
    // The largest chroma that stays in sRGB at the target's hue, by lightness in 1/256 steps.
    std::vector<float> max_chroma_;
};

// Every image recoloured with the statistics of the first (the largest size), on every core.
std::vector<Image> recolour(std::span<const Image> sizes, Colour target);

}  // namespace icon_images
