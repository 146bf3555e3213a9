// The merge by time against its slow twin: every item of every stream, sorted stably by
// (time, column) from streams laid end to end in column order.
#include "store/time_merge.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

namespace host {
namespace {

struct Stream {
    std::vector<int64_t> times;
    size_t at = 0;
    bool started = false;
    bool next() {
        at += started ? 1 : 0;
        started = true;
        return at < times.size();
    }
    int64_t timeNs() const { return times[at]; }
};

using Item = std::tuple<int64_t, size_t, size_t>;  // time, column, index in its stream

std::vector<Item> merged(std::vector<Stream>& streams) {
    std::vector<std::pair<size_t, Stream*>> inputs;
    for (size_t column = 0; column < streams.size(); ++column) {
        inputs.emplace_back(column, &streams[column]);
    }
    std::vector<Item> out;
    mergeByTime(inputs, streams.size(), [&](size_t column, const Stream& s) {
        out.emplace_back(s.timeNs(), column, s.at);
    });
    return out;
}

std::vector<Item> sortedTwin(const std::vector<Stream>& streams) {
    std::vector<Item> all;
    for (size_t column = 0; column < streams.size(); ++column) {
        for (size_t i = 0; i < streams[column].times.size(); ++i) {
            all.emplace_back(streams[column].times[i], column, i);
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const Item& a, const Item& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    return all;
}

TEST(TimeMerge, MatchesAStableSortWhateverTheTimesShare) {
    std::mt19937_64 random(11);
    // Streams on one shared grid, on grids of their own, with repeated times, some empty.
    for (const size_t count : {1u, 2u, 7u, 64u, 515u}) {
        for (const int spread : {0, 3, 1000}) {
            std::vector<Stream> streams(count);
            for (Stream& s : streams) {
                const size_t length = random() % 5 == 0 ? 0 : 1 + random() % 200;
                int64_t t = static_cast<int64_t>(random() % (spread + 1));
                for (size_t i = 0; i < length; ++i) {
                    s.times.push_back(t);
                    t += random() % 4 == 0 ? 0 : 10 + (spread == 0 ? 0 : random() % spread);
                }
            }
            SCOPED_TRACE(::testing::Message() << count << " streams, spread " << spread);
            const std::vector<Item> expected = sortedTwin(streams);
            EXPECT_EQ(merged(streams), expected);
        }
    }
}

}  // namespace
}  // namespace host
