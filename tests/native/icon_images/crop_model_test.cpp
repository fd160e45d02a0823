/*
 * Checks the state behind a crop editor: a zoom, and an offset giving the picture coordinates at
 * the top left of a 320-pixel view. _center fits the whole picture, _zc sets a zoom in percent,
 * _mw takes a wheel step, and _ds followed by _dm drags; _crop then renders what that state shows.
 * Most tests fit first, change the zoom or offset, and check both the numbers and where the
 * picture lands in the render. Percentages and pixel positions are cut to whole numbers, not
 * rounded, and many of the expected values depend on that.
 */
#include "icon_images/crop_model.h"

#include <gtest/gtest.h>

#include "icon_images/resample.h"
#include "test_images.h"

namespace icon_images {
namespace {

constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba clear{0, 0, 0, 0};

// Fitting comes first because the tests that use this start from the whole view: a 100-pixel
// square has a zoom of 3.2 and an offset of 0.
CropModel fitted(int width, int height, Rgba colour = red) {
    CropModel model{Image(width, height, colour)};
    model._center();
    return model;
}

// Where the picture lies in a render: the box of pixels that differ from the fill.
struct Placement {
    int x, y, width, height;
    friend bool operator==(const Placement&, const Placement&) = default;
};

// Lets GoogleTest print a readable placement when a comparison fails, where it would otherwise
// dump bytes.
std::ostream& operator<<(std::ostream& out, const Placement& p) {
    return out << p.width << " × " << p.height << " at (" << p.x << ", " << p.y << ")";
}

Placement placement(const Image& render, Rgba fill) {
    // The sides start crossed over, so the first differing pixel sets them all. A render that is
    // nothing but fill comes out with a negative width and height, which matches no expected
    // placement.
    int left = render.width(), top = render.height(), right = -1, bottom = -1;
    for (int y = 0; y < render.height(); ++y)
        for (int x = 0; x < render.width(); ++x)
            if (render.at(x, y) != fill) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    return {left, top, right - left + 1, bottom - top + 1};
}

TEST(CropModel, FitsAndPlacesEachPicture) {
    struct Case {
        int width, height;
        double zoom, off_x, off_y;
        int percent;
        Placement placed;
    };
    // For 640 × 480 the width limits the zoom to 320 / 640 = 0.5. The view then spans 640 picture
    // pixels, 160 more than the height, so the offset is −80 and the picture begins at 80 × 0.5 =
    // 40. The offset goes negative wherever the picture is smaller than the view.
    for (const Case& c : {
             Case{640, 480, 0.5, 0, -80, 50, {0, 40, 320, 240}},
             Case{257, 1000, 0.32, -371.5, 0, 32, {118, 0, 82, 320}},  // 118.88 and 82.24 truncated
             Case{300, 300, 320.0 / 300, 0, 0, 106, {0, 0, 320, 320}},
             Case{6400, 4800, 0.05, 0, -800, 5, {0, 40, 320, 240}},
             Case{16, 16, 20, 0, 0, 2000, {0, 0, 320, 320}},
         }) {
        CropModel model{Image(c.width, c.height, red)};
        // _center returns the percentage for the slider, cut down: 320 / 300 gives 106 and not
        // 107. The zoom itself keeps its full value, and fitting is not held to 10–500 %, as the
        // results of 5 and 2000 show.
        EXPECT_EQ(model._center(), c.percent) << c.width << " × " << c.height;
        EXPECT_EQ(model._zoom, c.zoom);
        EXPECT_EQ(model._off.x, c.off_x);
        EXPECT_EQ(model._off.y, c.off_y);
        EXPECT_EQ(placement(model._crop(320), clear), c.placed) << c.width << " × " << c.height;
    }
}

TEST(CropModel, ZoomsAboutTheViewCentre) {
    struct Case {
        int side, percent;
        double zoom, off;
        Placement placed;
    };
    // The point in the middle of the view stays put, so the offset is that point less 160 / zoom.
    // For the 100-pixel square at 100 % this is 50 − 160 = −110; for the 16-pixel one at 500 % it
    // is 8 − 32 = −24, which puts its edge at 24 × 5 = 120.
    for (const Case& c : {
             Case{100, 100, 1.0, -110, {110, 110, 100, 100}},
             Case{300, 106, 1.06, 150 - 160 / 1.06, {0, 0, 318, 318}},  // (0.9433… × 1.06) truncates to 0
             Case{16, 500, 5.0, -24, {120, 120, 80, 80}},
         }) {
        CropModel model = fitted(c.side, c.side);
        model._zc(c.percent);
        EXPECT_EQ(model._zoom, c.zoom);
        EXPECT_EQ(model._off.x, c.off);
        EXPECT_EQ(model._off.y, c.off);
        EXPECT_EQ(placement(model._crop(320), clear), c.placed) << c.side << " at " << c.percent << "%";
    }
    CropModel model = fitted(100, 100);
    // The picture fits at 320 %, so the 10 % floor applies and a request for 5 % is raised to it.
    model._zc(5);
    EXPECT_EQ(model._zoom, 0.1) << "never below 10 %";
}

TEST(CropModel, ZoomedInOnALargePictureRendersItsSourceSquare) {
    // 6400 × 4800 at zoom 0.1 shows the source square (1600, 800)–(4800, 4000). Opaque, so that
    // the paste leaves the resized square as it is.
    Image picture = test::varied(6400, 4800);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.at(x, y).a = 255;
    CropModel model{picture};
    model._center();
    model._zc(10);
    // At this zoom the view spans 320 / 0.1 = 3200 picture pixels. Half of that taken from the
    // centre (3200, 2400) gives the offset (1600, 800).
    EXPECT_EQ(model._zoom, 0.1);
    EXPECT_EQ(model._off.x, 1600);
    EXPECT_EQ(model._off.y, 800);
    // The comparison is exact, so pixels outside the visible square must have no influence on the
    // result, not even along its edges.
    EXPECT_EQ(model._crop(320), resize(crop(picture, {1600, 800, 4800, 4000}), 320, 320));
}

TEST(CropModel, WheelStepsAreClampedToTheSliderRange) {
    struct Case {
        double from;
        int delta;
        double zoom;
        int percent;
    };
    // A step multiplies the zoom by 1.1 or 0.9, and just a delta above 0 zooms in: 0 counts as a
    // step out. The clamp comes after the multiplication, so 20 becomes 18 and then 5.0, and 0.05
    // becomes 0.055 and then 0.1.
    for (const Case& c : {Case{1.0, 120, 1.1, 110},
                          {1.0, -120, 0.9, 90},
                          {1.0, 0, 0.9, 90},
                          {5.0, 120, 5.0, 500},
                          {0.1, -120, 0.1, 10},
                          {20, -120, 5.0, 500},
                          {0.05, 120, 0.1, 10}}) {
        CropModel model = fitted(100, 100);
        // Set directly, since _zc would clamp the starting values that lie outside the range.
        model._zoom = c.from;
        EXPECT_EQ(model._mw(c.delta), c.percent) << c.from << " by " << c.delta;
        EXPECT_DOUBLE_EQ(model._zoom, c.zoom) << c.from << " by " << c.delta;
    }
}

TEST(CropModel, ZoomsOutAsFarAsTheWholePictureAndNoFurther) {
    struct Case {
        int width, height;
        double lowest;
        int percent;       // where the slider begins
        Placement placed;  // the render at the lowest zoom
    };
    // The lowest zoom is 10 % or the fit, whichever is smaller. 4032 pixels fit at 320 / 4032 =
    // 0.0794, shown as 7. At 0.008 the last picture would be 0.8 pixels high, and one row is still
    // drawn so that it does not vanish.
    for (const Case& c : {
             Case{320, 320, 0.1, 10, {144, 144, 32, 32}},
             Case{3200, 2400, 0.1, 10, {0, 40, 320, 240}},  // fitted at exactly 10 %
             Case{4032, 3024, 320.0 / 4032, 7, {0, 40, 320, 240}},
             Case{6400, 4800, 0.05, 5, {0, 40, 320, 240}},
             Case{40000, 100, 0.008, 0, {0, 159, 320, 1}},  // under 1 %: the slider begins at 0
         }) {
        SCOPED_TRACE(testing::Message() << c.width << " × " << c.height);
        CropModel model{Image(c.width, c.height, red)};
        EXPECT_EQ(model.lowest_zoom(), c.lowest);
        EXPECT_EQ(model.lowest_percent(), c.percent);
        const int fit = model._center();
        const CropModel::Point fitted_off = model._off;
        // Zoomed in elsewhere, then to the slider's lower end and below it, about the same centre.
        for (int p : {c.percent, c.percent - 5}) {
            model._zc(250);
            model._zc(p);
            EXPECT_EQ(model._zoom, c.lowest) << p << " %";
        }
        EXPECT_EQ(placement(model._crop(320), clear), c.placed);
        // With a lowest zoom of exactly 0.1 the fit may lie above the slider's lower end: the
        // 320-pixel square fits at 100 %. Only the larger pictures have the two coincide.
        if (c.lowest < 0.1) {
            // The lower end is the fit itself, which Fit's slider position reaches.
            EXPECT_EQ(fit, c.percent);
            EXPECT_DOUBLE_EQ(model._off.x, fitted_off.x);
            EXPECT_DOUBLE_EQ(model._off.y, fitted_off.y);
        }
    }
}

TEST(CropModel, WheelStepsFromTheFitOfALargePicture) {
    // From the whole view each step multiplies the zoom as it is, not a jump to 10 %, and a step
    // out stays at the whole view.
    struct Case {
        int width, height, delta;
        double zoom;
        int percent;
    };
    // For 4032 pixels a step in gives 0.0794 × 1.1 = 0.0873, shown as 8. For 12000 both directions
    // show 2, as 0.0293 and 0.0267 are cut to the same percent, so the slider's number alone does
    // not tell the zoom.
    for (const Case& c : {Case{4032, 3024, 120, 320.0 / 4032 * 1.1, 8},
                          {4032, 3024, -120, 320.0 / 4032, 7},
                          {12000, 8000, 120, 320.0 / 12000 * 1.1, 2},
                          {12000, 8000, -120, 320.0 / 12000, 2},
                          {6400, 4800, 120, 0.055, 5},
                          {40000, 100, 120, 0.0088, 0}}) {
        SCOPED_TRACE(testing::Message() << c.width << " × " << c.height << " by " << c.delta);
        CropModel model{Image(c.width, c.height, red)};
        model._center();
        // The picture point in the middle of the view, 160 being half of the 320-pixel editor. The
        // wheel must keep it, within rounding error.
        const double cx = model._off.x + 160 / model._zoom, cy = model._off.y + 160 / model._zoom;
        EXPECT_EQ(model._mw(c.delta), c.percent);
        EXPECT_DOUBLE_EQ(model._zoom, c.zoom);
        EXPECT_NEAR(model._off.x + 160 / model._zoom, cx, 1e-9);
        EXPECT_NEAR(model._off.y + 160 / model._zoom, cy, 1e-9);
    }
    // A step out from just above the fit stops exactly at it.
    CropModel model{Image(4032, 3024, red)};
    model._center();
    // 8 % is 0.08, just above the fit of 0.0794. The step out would give 0.072, which is below it
    // and is raised to the fit.
    model._zc(8);
    EXPECT_EQ(model._mw(-120), 7);
    EXPECT_EQ(model._zoom, 320.0 / 4032);
}

TEST(CropModel, DragsFromTheAnchorOfThePress) {
    CropModel model = fitted(100, 100);
    EXPECT_FALSE(model._dm(5, 5)) << "no drag before a press";
    EXPECT_EQ(model._off.x, 0);
    EXPECT_EQ(model._off.y, 0);

    model._zoom = 2;
    model._off = {10, 10};
    model._ds(100, 100);
    // The offset moves against the pointer, divided by the zoom: 40 to the right gives 10 − 40 / 2
    // = −10, and 10 upwards gives 10 + 10 / 2 = 15.
    EXPECT_TRUE(model._dm(140, 90));
    EXPECT_EQ(model._off.x, -10);
    EXPECT_EQ(model._off.y, 15);
    // Movement is measured from the press and not from the previous motion, so returning to the
    // starting point restores the offset exactly and no error builds up.
    EXPECT_TRUE(model._dm(100, 100));
    EXPECT_EQ(model._off.x, 10);
    EXPECT_EQ(model._off.y, 10);
    // A motion to the position it was at moves nothing: no change to redraw.
    EXPECT_FALSE(model._dm(100, 100));

    // A wheel step between two motions: the next motion starts again from the press's anchor, with
    // the new zoom, and the wheel's re-centring is lost.
    model._mw(120);
    // The zoom is now 2 × 1.1 = 2.2, and 22 pixels to the right move the offset by 22 / 2.2 = 10.
    // Vertically the pointer is back at the press, which gives the anchor's 10 again.
    model._dm(122, 100);
    EXPECT_DOUBLE_EQ(model._off.x, 10 - 22 / 2.2);
    EXPECT_EQ(model._off.y, 10);
    // A press and no motion yet: nothing changes.
    model._ds(50, 50);
    EXPECT_FALSE(model._dm(50, 50));
}

TEST(CropModel, RendersTheFillAloneOffThePicture) {
    CropModel model = fitted(640, 480);
    // Well past the picture's 640 columns, so no part of it falls in the view and the render must
    // cope with an empty overlap.
    model._off = {10000, 0};
    model._bg = "white";
    EXPECT_TRUE(test::all_in(model._crop(320), 0, 0, 320, 320, {255, 255, 255, 255}));
    model._bg = "circle";
    EXPECT_TRUE(test::all_in(model._crop(320), 0, 0, 320, 320, clear));
}

TEST(CropModel, PastesByTheMaskRuleOnEachBackground) {
    CropModel model = fitted(320, 320, {255, 0, 0, 128});
    struct Case {
        const char* bg;
        Rgba pixel;
    };
    // The picture fits at a zoom of 1 and covers the whole view. On a clear fill its alpha is
    // weighted by itself, 128 × 128 / 255 = 64; on white or black it is 191. A background name
    // that is not known gives the same pixels as "transparent".
    for (const Case& c : {Case{"transparent", {128, 0, 0, 64}},
                          {"white", {255, 127, 127, 191}},
                          {"black", {128, 0, 0, 191}},
                          {"anything else", {128, 0, 0, 64}}}) {
        model._bg = c.bg;
        EXPECT_TRUE(test::all_in(model._crop(320), 0, 0, 320, 320, c.pixel)) << c.bg;
    }
    model._bg = "circle";
    Image circle = model._crop(320);
    EXPECT_EQ(circle.at(160, 160), (Rgba{128, 0, 0, 64}));
    EXPECT_EQ(circle.at(160, 0), (Rgba{128, 0, 0, 64})) << "the circle touches the edges";
}

TEST(CropModel, CutsTheCornersOffOnCircle) {
    // The square picture reaches the corners, so there it is the cut that clears them. The wider
    // one leaves bands above and below, and its corners are clear fill in either case.
    for (const Image& picture : {Image(320, 320, red), test::varied(500, 333)}) {
        CropModel model{picture};
        model._center();
        model._bg = "circle";
        Image circle = model._crop(320);
        for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 319}, {319, 319}})
            EXPECT_EQ(circle.at(x, y), clear);
        model._bg = "transparent";
        EXPECT_EQ(circle.at(160, 160), model._crop(320).at(160, 160));
    }
}

TEST(CropModel, RendersSmallerSizesFromTheEditorRender) {
    CropModel model{test::varied(500, 333)};
    model._center();
    // Above the fit of 64 %, so the sides of the picture run past the view and are cut off before
    // any reduction.
    model._zc(80);
    model._bg = "circle";
    const Image editor = model._crop(320);
    // Without an argument _crop gives 256 pixels.
    EXPECT_EQ(model._crop(), resize(editor, 256, 256));
    // Each size is reduced from the finished 320-pixel render, circle included, and not drawn
    // again from the picture, so a saved icon matches what the editor shows. At 320 the reduction
    // must change nothing.
    for (int size : {16, 32, 48, 64, 128, 320}) EXPECT_EQ(model._crop(size), resize(editor, size, size)) << size;
}

}  // namespace
}  // namespace icon_images
