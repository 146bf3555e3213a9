// `cds-host plot FILE --channels a,b --png OUT.png`: channels against time as an image.
#include <cstdio>

#include "commands/cli_args.h"
#include "commands/commands.h"
#include "dbc/dbc_import.h"
#include "plot/plot_render.h"
#include "store/output_path.h"
#include "store/session_timeline.h"

namespace host {
namespace {

constexpr const char* kHelp =
    "usage: cds-host plot FILE --channels a,b [--from S] [--to S] --png OUT.png\n"
    "                        [--size WIDTHxHEIGHT]\n"
    "\n"
    "Draws the converted values of the named channels against time (seconds from the\n"
    "session start) with axes, the channels' units and a legend, into a PNG image\n"
    "(default 1000x500 pixels).\n";

PlotLayout layoutFrom(const CliArgs& cli) {
    PlotLayout layout;
    if (const auto size = cli.value("--size")) {
        int width = 0, height = 0;
        char tail = 0;
        if (std::sscanf(size->c_str(), "%dx%d%c", &width, &height, &tail) != 2 || width < 300 ||
            height < 200 || width > 8000 || height > 8000) {
            throw UsageError("--size takes WIDTHxHEIGHT from 300x200 to 8000x8000, not '" + *size +
                             "'");
        }
        layout.width = width;
        layout.height = height;
    }
    return layout;
}

}  // namespace

int runPlot(const std::vector<std::string>& args) {
    const CliArgs cli(args, {"--channels", "--from", "--to", "--png", "--size"}, {});
    if (cli.wantsHelp()) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    const auto png = cli.value("--png");
    const auto names = cli.value("--channels");
    if (cli.positional().size() != 1 || !png || !names) {
        throw UsageError("plot takes one session file, --channels and --png OUT.png");
    }
    const PlotLayout layout = layoutFrom(cli);
    const auto [from, to] = secondsWindow(cli);
    const TimeWindow window{from, to};
    InputFiles inputs;
    inputs.add(cli.positional()[0], "the session file");
    SessionTimeline timeline(cli.positional()[0]);
    const std::vector<TimelineChannel> channels = timeline.channelsNamed(splitList(*names));
    std::vector<PlotSeries> series;
    for (const TimelineChannel& c : channels) {
        series.push_back({c.name, c.units, {}});
    }
    size_t points = 0;
    timeline.forEachSample(
        channels, window, [&](int64_t time, size_t column, std::optional<double> value) {
            if (value) {
                series[column].points.emplace_back(
                    static_cast<double>(time - timeline.startNs()) / 1e9, *value);
                ++points;
            }
        });
    renderPlot(series, layout, *png, inputs);
    std::printf("plotted %zu points of %zu channels into %s\n", points, series.size(),
                png->c_str());
    return kExitOk;
}

}  // namespace host
