// PCAN-View TRC traces. Version 1.1: "<n>) <ms> <type> <id> <dlc> <bytes>|RTR"; version
// 2.x: columns named by ";$COLUMNS=" letters (N number, O offset in ms, T type, B bus,
// I id, d direction, R reserved, l data length, L DLC, D data), by default those of 2.0.
#include <array>
#include <string>

#include "cansim/control.h"
#include "traffic/text_trace_formats.h"
#include "traffic/trace_words.h"

namespace cansim {
namespace {

using trace::same;

constexpr uint64_t kMsNs = 1000000;
constexpr char kVersion20Columns[] = "NOTIdlD";

class TrcFormat final : public TraceFormat {
  public:
    TrcFormat() { setColumns(kVersion20Columns); }

    const char* name() const override { return "PCAN-View TRC"; }

    ParsedLine parse(std::string_view line, SourceFrame& frame) override {
        const trace::Words w = trace::splitWords(line);
        ParsedLine parsed;
        if (w.count == 0) {
            return parsed;
        }
        if (w[0][0] == ';') {
            header(line);
            return parsed;
        }
        parsed.kind = ParsedLine::kSkipped;
        return m_version2 ? version2(w, frame, parsed) : version1(w, frame, parsed);
    }

  private:
    void header(std::string_view line) {
        const std::size_t version = line.find("$FILEVERSION=");
        if (version != std::string_view::npos) {
            m_version2 = line.substr(version + 13, 1) == "2";
        }
        const std::size_t columns = line.find("$COLUMNS=");
        if (columns != std::string_view::npos) {
            std::string letters;
            for (const char c : line.substr(columns + 9)) {
                if (c != ',' && c != ' ' && c != '\r') {
                    letters += c;
                }
            }
            setColumns(letters);
        }
    }

    void setColumns(std::string_view letters) {
        m_column.fill(-1);
        for (std::size_t i = 0; i < letters.size() && i < trace::kMaxWords; ++i) {
            const auto letter = static_cast<unsigned char>(letters[i]);
            if (letter < m_column.size()) {
                m_column[letter] = static_cast<int>(i);
            }
        }
    }

    std::string_view column(const trace::Words& w, char letter) const {
        const int index = m_column[static_cast<unsigned char>(letter)];
        return index < 0 ? std::string_view() : w[static_cast<std::size_t>(index)];
    }

    static bool id(std::string_view text, SourceFrame& frame) {
        uint64_t value = 0;
        if (!trace::readUnsigned(text, 16, 0x1FFFFFFF, value)) {
            return false;
        }
        const bool extended = text.size() == 8 || value > 0x7FF;
        frame.id = static_cast<uint32_t>(value) | (extended ? CANSIM_EXTENDED_ID : 0);
        return true;
    }

    static bool data(const trace::Words& w, std::size_t first, uint64_t length,
                     SourceFrame& frame) {
        if (length > 8 || w.count > trace::kMaxWords || first + length > w.count) {
            return false;
        }
        for (uint64_t i = 0; i < length; ++i) {
            uint64_t byte = 0;
            if (w[first + i].size() != 2 || !trace::readUnsigned(w[first + i], 16, 0xFF, byte)) {
                return false;
            }
            frame.data[i] = static_cast<uint8_t>(byte);
        }
        frame.dlc = static_cast<uint8_t>(length);
        return true;
    }

    static ParsedLine done(ParsedLine parsed, const SourceFrame& from, SourceFrame& frame) {
        frame = from;
        parsed.kind = ParsedLine::kFrame;
        return parsed;
    }

    ParsedLine version1(const trace::Words& w, SourceFrame& frame, ParsedLine parsed) const {
        if (!w[0].ends_with(")") || !trace::readTime(w[1], kMsNs, parsed.timeNs)) {
            return parsed;
        }
        if (same(w[2], "Error")) {
            parsed.reason = SkipReason::kErrorFrame;
            return parsed;
        }
        if (!same(w[2], "Rx") && !same(w[2], "Tx")) {
            parsed.reason = SkipReason::kOtherEvent;
            return parsed;
        }
        SourceFrame parsedFrame;
        setChannelInterface(1, parsedFrame);
        uint64_t length = 0;
        if (!id(w[3], parsedFrame) || !trace::readUnsigned(w[4], 10, 8, length)) {
            return parsed;
        }
        if (same(w[5], "RTR")) {
            parsedFrame.remote = true;
            parsedFrame.dlc = static_cast<uint8_t>(length);
            return done(parsed, parsedFrame, frame);
        }
        return data(w, 5, length, parsedFrame) ? done(parsed, parsedFrame, frame) : parsed;
    }

    ParsedLine version2(const trace::Words& w, SourceFrame& frame, ParsedLine parsed) const {
        if (!trace::readTime(column(w, 'O'), kMsNs, parsed.timeNs)) {
            return parsed;
        }
        const std::string_view type = column(w, 'T');
        if (same(type, "FD") || same(type, "FB") || same(type, "FE") || same(type, "BI")) {
            parsed.reason = SkipReason::kCanFd;
            return parsed;
        }
        if (same(type, "ER")) {
            parsed.reason = SkipReason::kErrorFrame;
            return parsed;
        }
        if (!same(type, "DT") && !same(type, "RR")) {
            parsed.reason = SkipReason::kOtherEvent;
            return parsed;
        }
        SourceFrame parsedFrame;
        uint64_t bus = 1;
        uint64_t length = 0;
        const std::string_view lengthText =
            column(w, 'l').empty() ? column(w, 'L') : column(w, 'l');
        if ((!column(w, 'B').empty() && !trace::readUnsigned(column(w, 'B'), 10, 64, bus)) ||
            !setChannelInterface(bus, parsedFrame) || !id(column(w, 'I'), parsedFrame) ||
            !trace::readUnsigned(lengthText, 10, 8, length) || m_column['D'] < 0) {
            return parsed;
        }
        if (same(type, "RR")) {
            parsedFrame.remote = true;
            parsedFrame.dlc = static_cast<uint8_t>(length);
            return done(parsed, parsedFrame, frame);
        }
        return data(w, static_cast<std::size_t>(m_column['D']), length, parsedFrame)
                   ? done(parsed, parsedFrame, frame)
                   : parsed;
    }

    bool m_version2 = false;
    std::array<int, 128> m_column{};
};

}  // namespace

std::unique_ptr<TraceFormat> makeTrcFormat() {
    return std::make_unique<TrcFormat>();
}

}  // namespace cansim
