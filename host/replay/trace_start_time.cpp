// Calendar start times from trace headers.
#include "replay/trace_start_time.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <vector>

namespace host {
namespace {

constexpr int64_t kSecondNs = 1000000000;
// Candump stamps before 2000 are a relative clock (candump -t), not the epoch.
constexpr uint64_t kYear2000Ns = 946684800ull * 1000000000ull;
// Header lines come first; a trace that has not named its start by then never does.
constexpr int kHeaderLines = 64;

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        const size_t start = line.find_first_not_of(" \t\r", i);
        if (start == std::string_view::npos) {
            break;
        }
        const size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        out.push_back(line.substr(start, end - start));
        i = end;
    }
    return out;
}

bool number(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

int monthOf(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (name.size() < 3) {
        return 0;
    }
    for (size_t i = 0; i < kMonths.size(); ++i) {
        bool same = true;
        for (size_t k = 0; k < 3; ++k) {
            same = same && (name[k] | 0x20) == kMonths[i][k];
        }
        if (same) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// "HH:MM:SS[.fff...]" -> ns of the day.
std::optional<int64_t> timeOfDay(std::string_view text) {
    int hour = 0;
    int minute = 0;
    if (text.size() < 8 || text[2] != ':' || text[5] != ':' || !number(text.substr(0, 2), hour) ||
        !number(text.substr(3, 2), minute)) {
        return std::nullopt;
    }
    double seconds = 0;
    const std::string_view rest = text.substr(6);
    // "33.937.0" (TRC 1.1: seconds, milliseconds, tenths of microseconds): seconds.millis.
    const size_t second = rest.find('.', rest.find('.') + 1);
    const std::string_view secondsText = rest.substr(0, second);
    const auto [end, ec] =
        std::from_chars(secondsText.data(), secondsText.data() + secondsText.size(), seconds);
    if (ec != std::errc() || end != secondsText.data() + secondsText.size() || hour > 23 ||
        minute > 59 || seconds < 0 || seconds >= 61) {
        return std::nullopt;
    }
    return (hour * 3600LL + minute * 60LL) * kSecondNs + std::llround(seconds * 1e9);
}

std::optional<int64_t> calendarNs(int year, int month, int day, int64_t dayNs) {
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok()) {
        return std::nullopt;
    }
    const int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    return days * 86400 * kSecondNs + dayNs;
}

}  // namespace

std::optional<int64_t> ascDateNs(std::string_view line) {
    const std::vector<std::string_view> w = words(line);
    // date <weekday> <month> <day> <time> [am|pm] <year>, or the year before the time.
    if (w.size() < 6 || (w[0] != "date" && w[0] != "Date")) {
        return std::nullopt;
    }
    int day = 0;
    int year = 0;
    const int month = monthOf(w[2]);
    if (month == 0 || !number(w[3], day)) {
        return std::nullopt;
    }
    size_t timeWord = 4;
    if (number(w[4], year)) {
        timeWord = 5;
    }
    std::optional<int64_t> dayNs = timeOfDay(w[timeWord]);
    size_t next = timeWord + 1;
    if (dayNs && next < w.size() && (w[next] == "am" || w[next] == "pm")) {
        const int64_t halfDay = 12 * 3600 * kSecondNs;
        *dayNs = *dayNs % halfDay + (w[next] == "pm" ? halfDay : 0);
        ++next;
    }
    if (!dayNs || (timeWord == 4 && (next >= w.size() || !number(w[next], year)))) {
        return std::nullopt;
    }
    return calendarNs(year, month, day, *dayNs);
}

std::optional<int64_t> trcStartNs(std::string_view line) {
    if (const size_t at = line.find("$STARTTIME="); at != std::string_view::npos) {
        std::string_view value = line.substr(at + 11);
        value = value.substr(0, value.find_first_of(" \t\r"));
        double days = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), days);
        if (ec != std::errc() || !(days > 0) || days > 2958465) {
            return std::nullopt;
        }
        // Days since 1899-12-30 (an OLE date), which is 25569 days before the epoch. The
        // ten decimals PCAN-View writes resolve about 9 us: rounded to 10 us.
        return std::llround((days - 25569.0) * 86400.0 * 1e5) * 10000;
    }
    const size_t at = line.find("Start time:");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::vector<std::string_view> w = words(line.substr(at + 11));
    int a = 0;
    int b = 0;
    int year = 0;
    if (w.size() < 2 || w[0].size() != 10 || !number(w[0].substr(0, 2), a) ||
        !number(w[0].substr(3, 2), b) || !number(w[0].substr(6, 4), year)) {
        return std::nullopt;
    }
    const std::optional<int64_t> dayNs = timeOfDay(w[1]);
    if (!dayNs) {
        return std::nullopt;
    }
    // "13.12.2026" is day.month.year; "12/13/2026" month/day/year.
    return w[0][2] == '/' ? calendarNs(year, a, b, *dayNs) : calendarNs(year, b, a, *dayNs);
}

std::optional<int64_t> traceStartUtcNs(const std::string& path, const std::string& format,
                                       uint64_t firstFrameNs) {
    if (format == "candump") {
        return firstFrameNs >= kYear2000Ns ? std::optional<int64_t>(firstFrameNs) : std::nullopt;
    }
    const bool asc = format == "Vector ASC";
    if (!asc && format != "PCAN-View TRC") {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string line;
    for (int n = 0; n < kHeaderLines && std::getline(in, line); ++n) {
        const std::optional<int64_t> start = asc ? ascDateNs(line) : trcStartNs(line);
        if (start) {
            return *start + static_cast<int64_t>(firstFrameNs);
        }
    }
    return std::nullopt;
}

}  // namespace host
