// A plot line of many points is drawn through a few per pixel column that make the same
// picture: each column's first, least, greatest and last point, in order.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "plot/plot_render.h"

namespace host {
namespace {

struct Column {
    std::pair<double, double> first, last;
    double least = INFINITY, greatest = -INFINITY;
    size_t count = 0;
};

std::map<double, Column> columns(const std::vector<std::pair<double, double>>& points) {
    std::map<double, Column> byColumn;
    for (const auto& point : points) {
        Column& c = byColumn[std::floor(point.first)];
        if (c.count++ == 0) {
            c.first = point;
        }
        c.last = point;
        c.least = std::min(c.least, point.second);
        c.greatest = std::max(c.greatest, point.second);
    }
    return byColumn;
}

TEST(PlotPoints, ManyPointsKeepEachColumnsEndsAndExtremesInOrder) {
    std::mt19937 random(7);
    std::vector<std::pair<double, double>> points;
    double y = 250.0;
    for (int i = 0; i < 100'000; ++i) {
        y += std::uniform_real_distribution<double>(-3.0, 3.0)(random);
        points.emplace_back(80.0 + 900.0 * i / 100'000.0, y);
    }
    const auto drawn = pointsToDraw(points);
    EXPECT_LE(drawn.size(), 4u * 901u);
    for (size_t i = 1; i < drawn.size(); ++i) {
        ASSERT_LE(drawn[i - 1].first, drawn[i].first);
    }
    const auto all = columns(points), kept = columns(drawn);
    ASSERT_EQ(kept.size(), all.size());
    for (const auto& [x, column] : all) {
        const Column& k = kept.at(x);
        EXPECT_EQ(k.first, column.first);
        EXPECT_EQ(k.last, column.last);
        EXPECT_EQ(k.least, column.least);
        EXPECT_EQ(k.greatest, column.greatest);
    }
    // Fewer points than columns stay as they are.
    const std::vector<std::pair<double, double>> few{{1.5, 3}, {2.5, 1}, {2.9, 2}, {7, 0}};
    EXPECT_EQ(pointsToDraw(few), few);
}

}  // namespace
}  // namespace host
