// Draws channels of a session against time into a PNG image with Cairo: axes with ticks,
// the time in seconds from the session start, the value axis labelled with the units,
// and a legend naming each channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/output_path.h"

namespace host {

struct PlotSeries {
    std::string name;
    std::string units;
    std::vector<std::pair<double, double>> points;  // (seconds, value) in time order
};

// The image's layout: the plot area is the image less the margins. A value range that
// is a single value is widened by 1 either way, so such a line runs through the middle.
struct PlotLayout {
    int width = 1000;
    int height = 500;
    int left = 80;
    int right = 20;
    int top = 30;
    int bottom = 50;
};

// The colour of series i, as 0xRRGGBB.
uint32_t plotColour(size_t series);

// The points of a line through `points` (x, y in pixels, in drawing order) that draw the
// same picture: of the points that fall in one pixel column, the first, the least, the
// greatest and the last, in their order. A series of millions of points thus costs the
// drawing a few per column.
std::vector<std::pair<double, double>> pointsToDraw(
    const std::vector<std::pair<double, double>>& points);

// Throws std::runtime_error when the image cannot be drawn or written, OutputRefused when
// `pngPath` must not be replaced (see openOutputFile).
void renderPlot(const std::vector<PlotSeries>& series, const PlotLayout& layout,
                const std::string& pngPath, const InputFiles& inputs = {});

}  // namespace host
