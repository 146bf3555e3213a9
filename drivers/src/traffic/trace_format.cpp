// Choosing a trace format by content, the candump format, and the skip reason names.
#include "traffic/trace_format.h"

#include "traffic/candump.h"
#include "traffic/text_trace_formats.h"
#include "traffic/trace_words.h"

namespace cansim {
namespace {

constexpr uint32_t kErrorFrameFlag = 0x20000000;  // in a candump error frame's identifier

class CandumpFormat final : public TraceFormat {
  public:
    const char* name() const override { return "candump"; }
    ParsedLine parse(std::string_view line, SourceFrame& frame) override {
        ParsedLine parsed;
        switch (parseCandumpLine(line, frame, parsed.timeNs)) {
            case CandumpLine::kFrame:
                parsed.kind = ParsedLine::kFrame;
                break;
            case CandumpLine::kBlank:
                parsed.kind = ParsedLine::kPassedOver;
                break;
            case CandumpLine::kMalformed:
                parsed.kind = ParsedLine::kSkipped;
                parsed.reason = reasonOf(line);
                break;
        }
        return parsed;
    }

  private:
    static SkipReason reasonOf(std::string_view line) {
        const std::size_t hash = line.find('#');
        if (hash == std::string_view::npos) {
            return SkipReason::kMalformed;
        }
        if (line.substr(hash, 2) == "##") {
            return SkipReason::kCanFd;
        }
        const std::size_t start = line.find_last_of(" \t", hash);
        const std::string_view id =
            start == std::string_view::npos ? "" : line.substr(start + 1, hash - start - 1);
        uint64_t value = 0;
        if (id.size() == 8 && trace::readUnsigned(id, 16, UINT32_MAX, value) &&
            (value & kErrorFrameFlag) != 0) {
            return SkipReason::kErrorFrame;
        }
        return SkipReason::kMalformed;
    }
};

}  // namespace

const char* skipReasonName(SkipReason reason) {
    switch (reason) {
        case SkipReason::kMalformed:
            return "malformed";
        case SkipReason::kCanFd:
            return "CAN FD frame";
        case SkipReason::kErrorFrame:
            return "error frame";
        case SkipReason::kOtherEvent:
            return "other event";
        case SkipReason::kTooLong:
            return "line too long";
        case SkipReason::kTruncated:
            return "truncated object";
        case SkipReason::kCount:
            break;
    }
    return "?";
}

std::unique_ptr<TraceFormat> formatFor(std::string_view firstLine) {
    const trace::Words words = trace::splitWords(firstLine);
    const std::string_view first = words[0];
    if (!first.empty() && first[0] == ';') {
        return makeTrcFormat();
    }
    if (trace::same(first, "date") || trace::same(first, "base") || first.starts_with("//") ||
        trace::same(first, "begin")) {
        return makeAscFormat();
    }
    return std::make_unique<CandumpFormat>();
}

}  // namespace cansim
