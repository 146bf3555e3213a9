// Periods, lengths and short frames of DBC messages in a trace.
#include "replay/trace_rates.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace host {
namespace {

constexpr uint32_t kIdMask = 0x1FFFFFFFu;

int sequentialTop(int dbcBit) {
    return 8 * (dbcBit / 8) + 7 - dbcBit % 8;
}

// The bytes a signal needs, from the start of the frame.
int bytesNeeded(const DbcSignal& s) {
    const int last = s.intel ? s.startBit + s.length - 1 : sequentialTop(s.startBit) + s.length - 1;
    return last / 8 + 1;
}

// The raw value of a signal of at most 32 bits in a frame that holds it.
std::optional<uint32_t> rawValue(const DbcSignal& s, const SeenMessage::Frame& frame) {
    if (s.length < 1 || s.length > 32 || bytesNeeded(s) > frame.dlc) {
        return std::nullopt;
    }
    uint64_t little = 0;
    uint64_t big = 0;
    for (int i = 0; i < 8; ++i) {
        little |= uint64_t{frame.data[i]} << (8 * i);
        big = (big << 8) | frame.data[i];
    }
    const uint64_t mask = (uint64_t{1} << s.length) - 1;
    if (s.intel) {
        return static_cast<uint32_t>((little >> s.startBit) & mask);
    }
    return static_cast<uint32_t>((big >> (64 - sequentialTop(s.startBit) - s.length)) & mask);
}

// The interface whose frames of `id` stand for the bus: the one of the bus with most.
const SeenMessage* seenOnBus(const TraceSurvey& trace, const InterfaceMap& map, uint32_t bus,
                             uint32_t id) {
    const SeenMessage* best = nullptr;
    for (size_t i = 0; i < trace.interfaces.size(); ++i) {
        const auto mapped = busOf(map, trace.interfaces[i]);
        if (!mapped || *mapped != bus) {
            continue;
        }
        for (const uint32_t flag : {0u, 0x80000000u}) {
            const SeenMessage* seen = trace.find(i, id | flag);
            if (seen != nullptr && (best == nullptr || seen->count > best->count)) {
                best = seen;
            }
        }
    }
    return best;
}

MessageObservation observe(const DbcMessage& m, const SeenMessage& seen) {
    MessageObservation out;
    std::vector<uint64_t> offsets;
    offsets.reserve(seen.kept.size());
    for (const SeenMessage::Frame& frame : seen.kept) {
        offsets.push_back(frame.offsetNs);
    }
    out.periodMs = medianGapMs(offsets);
    const auto multiplexor = std::find_if(m.signals.begin(), m.signals.end(), [](const auto& s) {
        return s.mux == DbcMux::Multiplexor;
    });
    if (multiplexor != m.signals.end()) {
        std::map<uint32_t, std::vector<uint64_t>> pages;
        for (const SeenMessage::Frame& frame : seen.kept) {
            if (const auto page = rawValue(*multiplexor, frame)) {
                pages[*page].push_back(frame.offsetNs);
            }
        }
        for (const auto& [page, pageOffsets] : pages) {
            if (const auto period = medianGapMs(pageOffsets)) {
                out.pagePeriodMs[page] = *period;
            }
        }
    }
    return out;
}

uint64_t framesShorterThan(const SeenMessage& seen, int bytes) {
    uint64_t frames = 0;
    for (int length = 0; length < bytes && length < static_cast<int>(seen.lengths.size());
         ++length) {
        frames += seen.lengths[static_cast<size_t>(length)];
    }
    return frames;
}

}  // namespace

std::optional<double> medianGapMs(const std::vector<uint64_t>& offsetsNs) {
    if (offsetsNs.size() < 2) {
        return std::nullopt;
    }
    std::vector<uint64_t> gaps;
    gaps.reserve(offsetsNs.size() - 1);
    for (size_t i = 1; i < offsetsNs.size(); ++i) {
        gaps.push_back(offsetsNs[i] - offsetsNs[i - 1]);
    }
    const auto middle = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
    std::nth_element(gaps.begin(), middle, gaps.end());
    if (*middle == 0) {
        return std::nullopt;
    }
    // Microsecond steps: what trace stamps resolve, and a rate the CSV writes briefly.
    return std::round(static_cast<double>(*middle) / 1e3) / 1e3;
}

TraceObservations observeMessages(const TraceSurvey& trace, const InterfaceMap& map,
                                  const std::vector<DbcBus>& buses) {
    TraceObservations out;
    out.buses.resize(buses.size());
    for (size_t bus = 0; bus < buses.size(); ++bus) {
        for (const DbcMessage& m : buses[bus].dbc.messages) {
            const uint32_t id = m.id & kIdMask;
            const SeenMessage* seen = seenOnBus(trace, map, static_cast<uint32_t>(bus), id);
            if (seen == nullptr) {
                continue;
            }
            out.buses[bus][id] = observe(m, *seen);
            int needed = 0;
            for (const DbcSignal& s : m.signals) {
                needed = std::max(needed, std::min(bytesNeeded(s), 8));
            }
            if (const uint64_t frames = framesShorterThan(*seen, needed); frames != 0) {
                out.shortFrames.push_back({m.name, id, m.dlc, frames});
            }
        }
    }
    return out;
}

}  // namespace host
