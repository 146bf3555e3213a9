// The pre-scan of a trace.
#include "replay/trace_survey.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "replay/trace_start_time.h"
#include "traffic/trace_reader.h"

namespace host {
namespace {

// Whether the file's first block holds bytes no text trace has.
bool looksBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char block[4096];
    in.read(block, sizeof block);
    const std::streamsize read = in.gcount();
    return std::find(block, block + read, '\0') != block + read;
}

std::string backInTimeText(const cansim::TraceReader& reader) {
    std::string text;
    for (auto reason = cansim::TimeStepBack{}; reason != cansim::TimeStepBack::kCount;
         reason = static_cast<cansim::TimeStepBack>(static_cast<int>(reason) + 1)) {
        if (const uint64_t count = reader.framesBackInTime(reason); count != 0) {
            text += (text.empty() ? "" : ", ") + std::to_string(count) + " " +
                    cansim::timeStepBackName(reason);
        }
    }
    return text;
}

std::string skippedText(const cansim::TraceReader& reader) {
    std::string text;
    for (auto reason = cansim::SkipReason{}; reason != cansim::SkipReason::kCount;
         reason = static_cast<cansim::SkipReason>(static_cast<int>(reason) + 1)) {
        if (const uint64_t count = reader.skippedLines(reason); count != 0) {
            text += (text.empty() ? "" : ", ") + std::to_string(count) + " " +
                    cansim::skipReasonName(reason);
        }
    }
    return text;
}

size_t interfaceIndex(std::vector<std::string>& interfaces, std::string_view name) {
    for (size_t i = 0; i < interfaces.size(); ++i) {
        if (interfaces[i] == name) {
            return i;
        }
    }
    interfaces.emplace_back(name);
    return interfaces.size() - 1;
}

}  // namespace

const SeenMessage* TraceSurvey::find(size_t interfaceIndex, uint32_t id) const {
    const auto found = messages.find(key(interfaceIndex, id));
    return found == messages.end() ? nullptr : &found->second;
}

TraceSurvey surveyTrace(const std::string& path, const std::atomic<bool>* stop) {
    std::string error;
    auto reader = cansim::TraceReader::open(path, error);
    if (!reader) {
        throw std::runtime_error(error);  // it names the trace
    }
    if (stop != nullptr) {
        reader->stopWhen(*stop);
    }
    TraceSurvey survey;
    survey.path = path;
    cansim::SourceFrame frame;
    size_t lastInterface = 0;
    std::string_view lastName;
    while (reader->next(frame)) {
        if (survey.frames != 0) {
            survey.longestGapNs = std::max(survey.longestGapNs, frame.offsetNs - survey.lengthNs);
        }
        ++survey.frames;
        survey.lengthNs = frame.offsetNs;
        // Most traces name few interfaces; the one before is the likeliest.
        if (survey.interfaces.empty() || frame.interface() != lastName) {
            lastInterface = interfaceIndex(survey.interfaces, frame.interface());
            lastName = survey.interfaces[lastInterface];
        }
        const uint8_t dlc = std::min<uint8_t>(frame.dlc, 8);
        SeenMessage& seen = survey.messages[TraceSurvey::key(lastInterface, frame.id)];
        if (seen.count++ == 0) {
            seen.firstOffsetNs = frame.offsetNs;
        }
        seen.lastOffsetNs = frame.offsetNs;
        if (!frame.remote) {
            ++seen.lengths[dlc];
            if (seen.kept.size() < SeenMessage::kKept) {
                seen.kept.push_back({frame.offsetNs, frame.data, dlc});
            }
        }
    }
    if (reader->stopped()) {
        survey.interrupted = true;
        return survey;
    }
    survey.backInTime = backInTimeText(*reader);
    survey.format = reader->formatName();
    survey.skippedLines = reader->skippedLines();
    survey.skippedReasons = skippedText(*reader);
    if (survey.frames == 0) {
        if (survey.format != "BLF" && looksBinary(path)) {
            throw std::runtime_error(path +
                                     " is not a format cds-host reads: it reads candump logs, "
                                     "Vector ASC and BLF logs and PCAN-View TRC traces");
        }
        throw std::runtime_error("no record of " + path + " is a CAN frame (read as " +
                                 survey.format + ", " + std::to_string(survey.skippedLines) +
                                 " lines skipped)");
    }
    // A binary log names its start in its header; the text formats are read again for theirs.
    survey.startUtcNs = reader->absoluteStartNs();
    if (!survey.startUtcNs) {
        survey.startUtcNs = traceStartUtcNs(path, survey.format, reader->firstTimeNs());
    }
    return survey;
}

}  // namespace host
