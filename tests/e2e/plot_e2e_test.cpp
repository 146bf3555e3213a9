// `cds-host plot` draws a known session; the PNG is read back and looked at.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "host_runner.h"
#include "plot/plot_render.h"
#include "temp_dir.h"

namespace e2e {
namespace {

const std::string kFixtures = CDS_TEST_FIXTURES_DIR;

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

struct Rgb {
    int r, g, b;
};

Rgb pixel(cairo_surface_t* image, int x, int y) {
    const unsigned char* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    uint32_t value = 0;
    std::memcpy(&value, row + 4 * x, sizeof value);  // native-endian xRGB
    return {static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
            static_cast<int>(value & 0xFF)};
}

TEST(PlotE2E, DrawsAKnownLineWhereItBelongs) {
    testsupport::TempDir dir;
    const std::string session = dir.file("known.sqlite");
    std::string output;
    ASSERT_EQ(runHost("replay " + kFixtures + "/known_candump_x.log --dbc " + kFixtures +
                          "/powertrain.dbc," + kFixtures + "/chassis.dbc --max --out " + session +
                          " --drivers " CDS_TEST_DRIVER_DIR " 2>/dev/null",
                      output),
              0)
        << output;
    const std::string png = dir.file("speed.png");
    output.clear();
    ASSERT_EQ(runHost("plot " + session + " --channels Speed,Temp --png " + png, output), 0)
        << output;
    EXPECT_NE(output.find("plotted 4 points of 2 channels"), std::string::npos) << output;

    const Surface image(cairo_image_surface_create_from_png(png.c_str()), cairo_surface_destroy);
    ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
    const host::PlotLayout layout;
    ASSERT_EQ(cairo_image_surface_get_width(image.get()), layout.width);
    ASSERT_EQ(cairo_image_surface_get_height(image.get()), layout.height);
    cairo_surface_flush(image.get());

    // Coloured (not white, black or grey) pixels fill the plot area with lines.
    int coloured = 0;
    for (int y = layout.top; y < layout.height - layout.bottom; ++y) {
        for (int x = layout.left; x < layout.width - layout.right; ++x) {
            const Rgb p = pixel(image.get(), x, y);
            coloured += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 40 ? 1 : 0;
        }
    }
    EXPECT_GT(coloured, 500);

    // The value axis spans Temp's -50 to Speed's 2000; Speed holds 2000 from 0 to 0.01 s,
    // the top edge, in the first series colour (blue), halfway across.
    const int x = layout.left + (layout.width - layout.left - layout.right) / 2;
    bool blue = false;
    for (int y = layout.top - 1; y <= layout.top + 1; ++y) {
        const Rgb p = pixel(image.get(), x, y);
        blue = blue || (p.b - p.r > 80 && p.b > 150);
    }
    EXPECT_TRUE(blue);

    output.clear();
    EXPECT_EQ(
        runHost("plot " + session + " --channels Speed --png " + png + " --size 10x10", output), 2);
    EXPECT_NE(output.find("--size takes WIDTHxHEIGHT"), std::string::npos) << output;
}

// Ticks are counted from their index: a step too small to change a large value by
// addition once made the tick loop endless.
TEST(PlotE2E, AVeryNarrowRangeOfLargeValuesStillGetsItsAxes) {
    testsupport::TempDir dir;
    const std::string png = dir.file("narrow.png");
    host::renderPlot({{"Big", "", {{0.0, 1e12}, {1.0, 1e12 + 2.5e-4}}}}, host::PlotLayout{}, png);
    const Surface image(cairo_image_surface_create_from_png(png.c_str()), cairo_surface_destroy);
    EXPECT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
}

}  // namespace
}  // namespace e2e
