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

// What an icon's recolouring keeps of it, whatever the colour: the dominant chroma and the mean
// lightness of its chromatic pixels, or, for an icon with hardly any chromatic pixels (a grey
// drive), that it is tinted instead (each visible pixel takes the hue, with chroma that fades
// toward black and white) around the mean lightness of all its visible pixels.
struct IconShading {
    float dominant_chroma = 1;
    float mean_lightness = 0.5f;
    bool tinted = false;
};

// Read from one image of the icon (the largest), so that every size of it gets the same mapping.
IconShading shading_of(ImageView reference);

// The recolouring of one icon toward `target`.
class Recolour {
public:
    Recolour(const IconShading& shading, Colour target);
    Recolour(ImageView reference, Colour target) : Recolour(shading_of(reference), target) {}

    // Rows [y0, y1) of `image`, in place.
    void apply(Image& image, int y0, int y1) const;
    void apply(Image& image) const { apply(image, 0, image.height()); }

    const IconShading& shading() const { return shading_; }

private:
    float map_lightness(float L) const;

    IconShading shading_;
    OkLab target_{};
    float target_chroma_ = 0, cos_hue_ = 1, sin_hue_ = 0, new_mean_ = 0.5f;
    // The largest chroma that stays in sRGB at the target's hue, by lightness in 1/256 steps.
    std::vector<float> max_chroma_;
};

// Every image recoloured, with the shading of the first (the largest size) or the
// one given.
std::vector<Image> recolour(std::span<const Image> sizes, Colour target);
std::vector<Image> recolour(std::span<const Image> sizes, const IconShading& shading, Colour target);

}  // namespace icon_images
