// Merges streams that are each in time order into one in time order, streams of equal times
// by column (a stream's place among the chosen channels), each stream's own equal times as
// they come.
//
// A heap of the streams by (time, column). Channels of one message, or of one grid, share
// their times, so a time is often the least of many streams at once: all of them are taken
// together (they are the top of the heap), handed out by column, advanced, and the heap
// restored under them, deepest first. That costs about the same per item as one heap step
// when each time is a single stream's, and next to nothing per item when hundreds of
// streams share every time, where a pop and a push per item would cost a full heap's height
// each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace host {

namespace detail {

template <typename Stream>
struct MergeHead {
    int64_t timeNs;
    size_t column;
    Stream* stream;
    bool done;  // after its last item; sorts after everything
    bool operator>(const MergeHead& other) const {
        if (done != other.done) {
            return done;
        }
        return (timeNs > other.timeNs) | ((timeNs == other.timeNs) & (column > other.column));
    }
};

// Moves heap[at] down to its place below it, its subtrees being heaps (least at the front).
// The lesser child is picked without a branch: with many streams at one time it is a coin
// toss.
template <typename Item>
void siftDown(std::vector<Item>& heap, size_t at) {
    const Item item = heap[at];
    const size_t size = heap.size();
    for (size_t child = 2 * at + 1; child < size; child = 2 * at + 1) {
        if (child + 1 < size) {
            child += static_cast<size_t>(heap[child] > heap[child + 1]);
        }
        if (!(item > heap[child])) {
            break;
        }
        heap[at] = heap[child];
        at = child;
    }
    heap[at] = item;
}

}  // namespace detail

// `streams`: (column, stream) pairs, columns below `columns`, each column once. A stream has
// `bool next()` (moves to its next item; false after the last) and `timeNs()` (of the item
// it stands on). Calls `take(column, stream)` for every item in merged order.
template <typename Stream, typename Take>
void mergeByTime(const std::vector<std::pair<size_t, Stream*>>& streams, size_t columns,
                 Take&& take) {
    using Head = detail::MergeHead<Stream>;
    std::vector<Head> heap;
    for (const auto& [column, stream] : streams) {
        if (stream->next()) {
            heap.push_back({stream->timeNs(), column, stream, false});
        }
    }
    std::make_heap(heap.begin(), heap.end(), std::greater<>());
    std::vector<size_t> group;              // heap positions at the least time, breadth first
    std::vector<size_t> ordered;            // the same by column
    std::vector<size_t> byColumn(columns);  // position + 1 of the group's head in a column
    // Hands out the stream's items at `time` (more than one where its times repeat).
    const auto advance = [&](size_t at, int64_t time) {
        Head& head = heap[at];
        bool more = true;
        while (more && head.stream->timeNs() == time) {
            take(head.column, *head.stream);
            more = head.stream->next();
        }
        if (more) {
            head.timeNs = head.stream->timeNs();
        } else {
            head.done = true;
        }
    };
    while (!heap.empty() && !heap.front().done) {
        const int64_t time = heap.front().timeNs;
        group.assign(1, 0);
        for (size_t i = 0; i < group.size(); ++i) {
            const size_t first = 2 * group[i] + 1;
            for (size_t child = first; child < first + 2 && child < heap.size(); ++child) {
                if (!heap[child].done && heap[child].timeNs == time) {
                    group.push_back(child);
                }
            }
        }
        if (group.size() * 8 >= columns) {
            // Many: a pass over the columns puts them in order.
            for (const size_t at : group) {
                byColumn[heap[at].column] = at + 1;
            }
            for (size_t& at : byColumn) {
                if (at != 0) {
                    advance(at - 1, time);
                    at = 0;
                }
            }
        } else {
            ordered = group;
            std::sort(ordered.begin(), ordered.end(),
                      [&](size_t a, size_t b) { return heap[a].column < heap[b].column; });
            for (const size_t at : ordered) {
                advance(at, time);
            }
        }
        // Each member lies below its parent in the tree: deepest first, each sinks onto
        // subtrees that are heaps again.
        for (auto at = group.rbegin(); at != group.rend(); ++at) {
            detail::siftDown(heap, *at);
        }
    }
}

}  // namespace host
