// The plot, drawn with Cairo's image surface and its simple text calls.
#include "plot/plot_render.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>

namespace host {
namespace {

constexpr uint32_t kPalette[] = {0x1F77B4, 0xD62728, 0x2CA02C, 0xFF7F0E,
                                 0x9467BD, 0x8C564B, 0xE377C2, 0x17BECF};

struct Range {
    double low = 0.0;
    double high = 1.0;
};

void setColour(cairo_t* cr, uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                         (rgb & 0xFF) / 255.0);
}

Range widened(double low, double high) {
    if (!(low <= high)) {
        return {};
    }
    if (low == high) {
        return {low - 1.0, high + 1.0};
    }
    return {low, high};
}

// About `count` ticks on 1, 2 or 5 times a power of ten.
double tickStep(const Range& r, int count) {
    const double raw = (r.high - r.low) / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (raw <= m * power) {
            return m * power;
        }
    }
    return 10.0 * power;
}

// The tick values within the range. Each is computed from its index, never by adding
// steps: a step too small to change a large value would otherwise never end the loop.
std::vector<double> ticks(const Range& r, int count) {
    const double step = tickStep(r, count);
    const double first = std::ceil(r.low / step);
    std::vector<double> values;
    for (int i = 0; i <= 4 * count; ++i) {
        const double value = (first + i) * step;
        if (value > r.high + step * 1e-9) {
            break;
        }
        values.push_back(value);
    }
    return values;
}

std::string label(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::fabs(value) < 1e-12 ? 0.0 : value);
    return text;
}

class Canvas {
  public:
    Canvas(const PlotLayout& layout, Range x, Range y) : m_layout(layout), m_x(x), m_y(y) {}

    double px(double seconds) const {
        return m_layout.left + (seconds - m_x.low) / (m_x.high - m_x.low) * plotWidth();
    }
    double py(double value) const {
        return m_layout.top + (m_y.high - value) / (m_y.high - m_y.low) * plotHeight();
    }
    double plotWidth() const { return m_layout.width - m_layout.left - m_layout.right; }
    double plotHeight() const { return m_layout.height - m_layout.top - m_layout.bottom; }

    void axes(cairo_t* cr, const std::string& yTitle) const {
        cairo_set_line_width(cr, 1.0);
        cairo_set_font_size(cr, 11.0);
        for (const double t : ticks(m_x, 8)) {
            setColour(cr, 0xE0E0E0);
            line(cr, px(t), m_layout.top, px(t), m_layout.top + plotHeight());
            setColour(cr, 0x000000);
            text(cr, label(t), px(t) - 10, m_layout.top + plotHeight() + 15);
        }
        for (const double v : ticks(m_y, 6)) {
            setColour(cr, 0xE0E0E0);
            line(cr, m_layout.left, py(v), m_layout.left + plotWidth(), py(v));
            setColour(cr, 0x000000);
            text(cr, label(v), 5, py(v) + 4);
        }
        cairo_rectangle(cr, m_layout.left + 0.5, m_layout.top + 0.5, plotWidth(), plotHeight());
        cairo_stroke(cr);
        text(cr, "time (s)", m_layout.left + plotWidth() / 2 - 20, m_layout.height - 10);
        text(cr, yTitle, m_layout.left, m_layout.top - 10);
    }

    static void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_stroke(cr);
    }
    static void text(cairo_t* cr, const std::string& s, double x, double y) {
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, s.c_str());
    }

  private:
    PlotLayout m_layout;
    Range m_x;
    Range m_y;
};

void drawSeries(cairo_t* cr, const Canvas& canvas, const std::vector<PlotSeries>& series) {
    cairo_set_line_width(cr, 1.5);
    std::vector<std::pair<double, double>> pixels;
    for (size_t i = 0; i < series.size(); ++i) {
        setColour(cr, plotColour(i));
        pixels.clear();
        for (const auto& [t, v] : series[i].points) {
            pixels.emplace_back(canvas.px(t), canvas.py(v));
        }
        bool first = true;
        for (const auto& [x, y] : pointsToDraw(pixels)) {
            if (first) {
                cairo_move_to(cr, x, y);
            } else {
                cairo_line_to(cr, x, y);
            }
            first = false;
        }
        cairo_stroke(cr);
    }
}

void drawLegend(cairo_t* cr, const PlotLayout& layout, const std::vector<PlotSeries>& series) {
    cairo_set_font_size(cr, 11.0);
    const double x = layout.width - layout.right - 200;
    for (size_t i = 0; i < series.size(); ++i) {
        const double y = layout.top + 15 + 15.0 * static_cast<double>(i);
        setColour(cr, plotColour(i));
        cairo_set_line_width(cr, 2.0);
        Canvas::line(cr, x, y - 4, x + 20, y - 4);
        setColour(cr, 0x000000);
        const std::string& units = series[i].units;
        Canvas::text(cr, series[i].name + (units.empty() ? "" : " [" + units + "]"), x + 25, y);
    }
}

cairo_status_t writeToFile(void* file, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE*>(file)) == length
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

// Cairo's text calls load fontconfig's configuration once per process and keep it to
// the end, by design; LeakSanitizer would report that as a leak. Read only by
// sanitizer builds.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

uint32_t plotColour(size_t series) {
    return kPalette[series % std::size(kPalette)];
}

std::vector<std::pair<double, double>> pointsToDraw(
    const std::vector<std::pair<double, double>>& points) {
    std::vector<std::pair<double, double>> drawn;
    size_t begin = 0;
    while (begin < points.size()) {
        const double column = std::floor(points[begin].first);
        size_t end = begin, least = begin, greatest = begin;
        for (; end < points.size() && std::floor(points[end].first) == column; ++end) {
            least = points[end].second < points[least].second ? end : least;
            greatest = points[end].second > points[greatest].second ? end : greatest;
        }
        size_t kept[] = {begin, std::min(least, greatest), std::max(least, greatest), end - 1};
        for (size_t k = 0; k < std::size(kept); ++k) {
            if (k == 0 || kept[k] != kept[k - 1]) {
                drawn.push_back(points[kept[k]]);
            }
        }
        begin = end;
    }
    return drawn;
}

void renderPlot(const std::vector<PlotSeries>& series, const PlotLayout& layout,
                const std::string& pngPath, const InputFiles& inputs) {
    double tLow = INFINITY, tHigh = -INFINITY, vLow = INFINITY, vHigh = -INFINITY;
    std::set<std::string> units;
    for (const PlotSeries& s : series) {
        for (const auto& [t, v] : s.points) {
            tLow = std::min(tLow, t);
            tHigh = std::max(tHigh, t);
            vLow = std::min(vLow, v);
            vHigh = std::max(vHigh, v);
        }
        if (!s.units.empty()) {
            units.insert(s.units);
        }
    }
    std::string yTitle;
    for (const std::string& u : units) {
        yTitle += (yTitle.empty() ? "" : ", ") + u;
    }
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width, layout.height),
        cairo_surface_destroy);
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()),
                                                                cairo_destroy);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("cannot draw a plot of " + std::to_string(layout.width) + "x" +
                                 std::to_string(layout.height));
    }
    setColour(cr.get(), 0xFFFFFF);
    cairo_paint(cr.get());
    const Canvas canvas(layout, widened(tLow, tHigh), widened(vLow, vHigh));
    canvas.axes(cr.get(), yTitle.empty() ? "value" : yTitle);
    drawSeries(cr.get(), canvas, series);
    drawLegend(cr.get(), layout, series);
    cairo_surface_flush(surface.get());
    std::FILE* png = openOutputFile(pngPath, inputs);
    const cairo_status_t written =
        cairo_surface_write_to_png_stream(surface.get(), writeToFile, png);
    const bool lost = std::ferror(png) != 0;
    if (std::fclose(png) != 0 || lost || written != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(
            "cannot write " + pngPath + ": " +
            (written != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(written) : "a write failed"));
    }
}

}  // namespace host
