// Vector ASC traces: header lines set the number base and the kind of time stamps, then
// one event per line; CAN frames are "<time> <channel> <id>[x] Rx|Tx d|r [<dlc> <bytes>]".
#include <string_view>

#include "cansim/control.h"
#include "traffic/text_trace_formats.h"
#include "traffic/trace_words.h"

namespace cansim {
namespace {

using trace::same;

constexpr uint64_t kSecondNs = 1000000000;
constexpr uint64_t kMaxExtendedId = 0x1FFFFFFF;

class AscFormat final : public TraceFormat {
  public:
    const char* name() const override { return "Vector ASC"; }

    ParsedLine parse(std::string_view line, SourceFrame& frame) override {
        const trace::Words w = trace::splitWords(line);
        ParsedLine parsed;
        uint64_t timeNs = 0;
        if (w.count == 0 || header(w)) {
            return parsed;
        }
        parsed.kind = ParsedLine::kSkipped;
        if (!trace::readTime(w[0], kSecondNs, timeNs)) {
            return parsed;  // malformed
        }
        if (m_relative) {
            m_lastNs += timeNs;
            timeNs = m_lastNs;
        }
        parsed.timeNs = timeNs;
        uint64_t channel = 0;
        if (same(w[1], "CANFD")) {
            parsed.reason = SkipReason::kCanFd;
        } else if (!trace::readUnsigned(w[1], 10, 64, channel)) {
            parsed.reason = SkipReason::kOtherEvent;
        } else if (same(w[2], "ErrorFrame")) {
            parsed.reason = SkipReason::kErrorFrame;
        } else if (same(w[3], "Rx") || same(w[3], "Tx")) {
            if (message(w, channel, frame)) {
                parsed.kind = ParsedLine::kFrame;
            }
        } else {
            parsed.reason = SkipReason::kOtherEvent;
        }
        return parsed;
    }

  private:
    // "base hex  timestamps absolute", "date ...", "// comment", "Begin/End Triggerblock",
    // "(no) internal events logged".
    bool header(const trace::Words& w) {
        if (same(w[0], "base")) {
            m_base = same(w[1], "dec") ? 10 : 16;
            m_relative = same(w[3], "relative");
            return true;
        }
        return same(w[0], "date") || w[0].starts_with("//") || same(w[0], "begin") ||
               same(w[0], "end") || same(w[0], "internal") || same(w[0], "no");
    }

    bool message(const trace::Words& w, uint64_t channel, SourceFrame& frame) const {
        SourceFrame parsed;
        std::string_view idText = w[2];
        const bool extended = !idText.empty() && (idText.back() == 'x' || idText.back() == 'X');
        if (extended) {
            idText.remove_suffix(1);
        }
        uint64_t id = 0;
        if (!trace::readUnsigned(idText, m_base, extended ? kMaxExtendedId : 0x7FF, id) ||
            !setChannelInterface(channel, parsed)) {
            return false;
        }
        parsed.id = static_cast<uint32_t>(id) | (extended ? CANSIM_EXTENDED_ID : 0);
        uint64_t dlc = 0;
        if (same(w[4], "r")) {
            parsed.remote = true;
            if (w.count > 5 && !trace::readUnsigned(w[5], 16, 8, dlc)) {
                dlc = 0;  // a remote frame's optional DLC; other words are attributes
            }
        } else if (!same(w[4], "d") || !trace::readUnsigned(w[5], 16, 8, dlc) ||
                   w.count < 6 + dlc || w.count > trace::kMaxWords) {
            return false;
        } else {
            for (uint64_t i = 0; i < dlc; ++i) {
                uint64_t byte = 0;
                if (!trace::readUnsigned(w[6 + i], m_base, 0xFF, byte)) {
                    return false;
                }
                parsed.data[i] = static_cast<uint8_t>(byte);
            }
        }
        parsed.dlc = static_cast<uint8_t>(dlc);
        frame = parsed;
        return true;
    }

    int m_base = 16;
    bool m_relative = false;
    uint64_t m_lastNs = 0;
};

}  // namespace

std::unique_ptr<TraceFormat> makeAscFormat() {
    return std::make_unique<AscFormat>();
}

bool setChannelInterface(uint64_t channel, SourceFrame& frame) {
    if (channel < 1 || channel > 64) {
        return false;
    }
    // "can0" .. "can63", written in place: this runs for every frame.
    const auto number = static_cast<unsigned>(channel - 1);
    frame.interfaceName.fill('\0');
    char* name = frame.interfaceName.data();
    *name++ = 'c';
    *name++ = 'a';
    *name++ = 'n';
    if (number >= 10) {
        *name++ = static_cast<char>('0' + number / 10);
    }
    *name = static_cast<char>('0' + number % 10);
    return true;
}

}  // namespace cansim
