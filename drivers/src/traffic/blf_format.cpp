// BLF file header and objects; the layout is described in blf_format.h and blf_stream.h.
#include "traffic/blf_format.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>

#include "cansim/control.h"
#include "traffic/text_trace_formats.h"

namespace cansim {
namespace {

using blf::u16;
using blf::u32;
using blf::u64;

constexpr std::size_t kFileHeaderFixed = 72;  // up to the end of the stop time
constexpr uint32_t kMaxFileHeader = 65536;
constexpr std::size_t kStartTimeOffset = 40;

// Object types.
constexpr uint32_t kCanMessage = 1;
constexpr uint32_t kCanError = 2;
constexpr uint32_t kCanErrorExt = 73;
constexpr uint32_t kCanMessage2 = 86;
constexpr uint32_t kCanFdMessage = 100;
constexpr uint32_t kCanFdMessage64 = 101;
constexpr uint32_t kCanFdError64 = 104;

constexpr uint32_t kTimeTenMicros = 1;
constexpr uint32_t kTimeOneNano = 2;
constexpr uint64_t kTenMicrosNs = 10000;

// The most of an object's data any replayed object needs: the CAN FD 64 object's 40 bytes
// before its data, and 8 data bytes.
constexpr std::size_t kBodyBytes = 48;

constexpr uint32_t kExtendedFlag = 0x80000000;
constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;
constexpr uint32_t kMaxStandardId = 0x7FF;
constexpr uint8_t kRemoteFlag = 0x80;
constexpr uint8_t kFdEdl = 0x01;          // CAN FD object's FD flags
constexpr uint32_t kFd64Remote = 0x0010;  // CAN FD 64 object's flags
constexpr uint32_t kFd64Edl = 0x1000;

// SYSTEMTIME's local date and time in this machine's time zone; none when it is no date
// (python-can writes zeros when it had no time).
std::optional<int64_t> systemTimeNs(const uint8_t* p) {
    const uint16_t year = u16(p), month = u16(p + 2), day = u16(p + 6), hour = u16(p + 8),
                   minute = u16(p + 10), second = u16(p + 12), millis = u16(p + 14);
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 59 || millis > 999) {
        return std::nullopt;
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    // Nanoseconds since 1970 in 64 bits reach into the year 2262.
    constexpr int64_t kMaxSeconds = INT64_MAX / 1000000000 - 1;
    if (seconds == static_cast<std::time_t>(-1) || seconds < 0 ||
        static_cast<int64_t>(seconds) > kMaxSeconds) {
        return std::nullopt;
    }
    return static_cast<int64_t>(seconds) * 1000000000 + int64_t{millis} * 1000000;
}

// A classic CAN frame's fields, wherever the object keeps them.
struct ClassicFields {
    uint32_t channel = 0;
    uint32_t rawId = 0;
    uint8_t dlc = 0;
    bool remote = false;
    const uint8_t* data = nullptr;
    std::size_t available = 0;  // bytes at `data`
};

bool classicFrame(const ClassicFields& f, SourceFrame& frame) {
    SourceFrame parsed;
    const bool extended = (f.rawId & kExtendedFlag) != 0;
    const uint32_t id = f.rawId & ~kExtendedFlag;
    if (!setChannelInterface(f.channel, parsed) ||
        id > (extended ? kMaxExtendedId : kMaxStandardId) || f.dlc > 15) {
        return false;
    }
    // DLC 9 to 15 on a classic bus still means 8 bytes.
    const uint8_t length = std::min<uint8_t>(f.dlc, 8);
    if (!f.remote) {
        if (f.available < length) {
            return false;
        }
        std::copy_n(f.data, length, parsed.data.begin());
    }
    parsed.id = id | (extended ? CANSIM_EXTENDED_ID : 0);
    parsed.remote = f.remote;
    parsed.dlc = length;
    frame = parsed;
    return true;
}

}  // namespace

std::unique_ptr<BlfReader> BlfReader::open(std::FILE* file, std::string& error) {
    uint8_t header[kFileHeaderFixed];
    if (std::fread(header, 1, sizeof header, file) < sizeof header ||
        !std::equal(header, header + 4, "LOGG")) {
        error = "not a BLF file: its header is cut short";
        return nullptr;
    }
    const uint32_t headerSize = u32(header + 4);
    if (headerSize < kFileHeaderFixed || headerSize > kMaxFileHeader) {
        error = "not a BLF file: header size " + std::to_string(headerSize);
        return nullptr;
    }
    for (uint32_t left = headerSize - kFileHeaderFixed; left > 0; --left) {
        if (std::getc(file) == EOF) {
            error = "not a BLF file: its header is cut short";
            return nullptr;
        }
    }
    std::unique_ptr<BlfReader> reader(new BlfReader(file));
    reader->m_startTimeNs = systemTimeNs(header + kStartTimeOffset);
    return reader;
}

bool BlfReader::next(ParsedLine& parsed, SourceFrame& frame) {
    for (;;) {
        parsed = ParsedLine{};
        if (m_stream.takeSkipped(parsed.reason)) {
            parsed.kind = ParsedLine::kSkipped;
            return true;
        }
        if (m_ended) {
            return false;
        }
        std::array<uint8_t, 4> window{};
        const std::size_t got = m_stream.read(window.data(), window.size());
        bool garbage = false;
        const bool found =
            got == window.size() &&
            blf::findSignature(
                window, [this](uint8_t& byte) { return m_stream.readByte(byte); }, garbage);
        if (garbage && !m_afterDamage) {
            m_stream.noteSkipped(SkipReason::kMalformed);
        }
        m_afterDamage = false;
        if (!found) {
            // The end of the file, or a break after a lost container (counted by the stream).
            const bool broken = m_stream.resumeAfterBreak();
            if (!broken && got != 0 && got < window.size() && window != decltype(window){}) {
                m_stream.noteSkipped(SkipReason::kTruncated);
            }
            m_ended = !broken;
            continue;
        }
        readObject(parsed, frame);
        return true;
    }
}

void BlfReader::readObject(ParsedLine& parsed, SourceFrame& frame) {
    parsed.kind = ParsedLine::kSkipped;
    uint8_t base[blf::kObjectHeaderSize - 4];
    if (m_stream.read(base, sizeof base) < sizeof base) {
        parsed.reason = cutShort();
        return;
    }
    const blf::ObjectHeader header = blf::readObjectHeader(base);
    const std::size_t extension = header.headerVersion == 1   ? 16
                                  : header.headerVersion == 2 ? 24
                                                              : 0;
    parsed.reason = SkipReason::kMalformed;
    if (extension == 0 || header.headerSize < blf::kObjectHeaderSize + extension ||
        header.objectSize < header.headerSize) {
        // An unknown header is passed over by its size; sizes that cannot be leave the next
        // call to look for the next object from here.
        if (header.headerSize < blf::kObjectHeaderSize || header.objectSize < header.headerSize) {
            m_afterDamage = true;
            return;
        }
        const uint64_t rest = header.objectSize - blf::kObjectHeaderSize;
        if (m_stream.skip(rest) < rest) {
            parsed.reason = cutShort();
            return;
        }
        m_stream.skip(header.objectSize % 4);
        return;
    }
    uint8_t ext[24];
    uint8_t body[kBodyBytes] = {};
    const uint64_t bodySize = header.objectSize - header.headerSize;
    const std::size_t bodyRead = static_cast<std::size_t>(std::min<uint64_t>(bodySize, kBodyBytes));
    const uint64_t extra = header.headerSize - blf::kObjectHeaderSize - extension;
    if (m_stream.read(ext, extension) < extension || m_stream.skip(extra) < extra ||
        m_stream.read(body, bodyRead) < bodyRead ||
        m_stream.skip(bodySize - bodyRead) < bodySize - bodyRead) {
        parsed.reason = cutShort();
        return;
    }
    // The last object of a file may go without its padding.
    m_stream.skip(header.objectSize % 4);

    ClassicFields fields;
    switch (header.objectType) {
        case kCanMessage:
        case kCanMessage2:
            fields = {u16(body), u32(body + 4),
                      body[3],   (body[2] & kRemoteFlag) != 0,
                      body + 8,  bodyRead >= 8 ? bodyRead - 8 : 0};
            break;
        case kCanFdMessage:
            if ((body[13] & kFdEdl) != 0) {
                parsed.reason = SkipReason::kCanFd;
                return;
            }
            fields = {u16(body), u32(body + 4),
                      body[3],   (body[2] & kRemoteFlag) != 0,
                      body + 20, bodyRead >= 20 ? bodyRead - 20 : 0};
            break;
        case kCanFdMessage64:
            if ((u32(body + 12) & kFd64Edl) != 0) {
                parsed.reason = SkipReason::kCanFd;
                return;
            }
            fields = {
                body[0],   u32(body + 4),
                body[1],   (u32(body + 12) & kFd64Remote) != 0,
                body + 40, std::min<std::size_t>(bodyRead >= 40 ? bodyRead - 40 : 0, body[2])};
            break;
        case kCanError:
        case kCanErrorExt:
        case kCanFdError64:
            parsed.reason = SkipReason::kErrorFrame;
            return;
        default:
            parsed.reason = SkipReason::kOtherEvent;
            return;
    }
    const uint32_t flags = u32(ext);
    const uint64_t stamp = u64(ext + 8);
    const std::size_t minimum = header.objectType == kCanFdMessage64 ? 40 : 16;
    if (bodyRead < minimum || (flags != kTimeTenMicros && flags != kTimeOneNano) ||
        (flags == kTimeTenMicros && stamp > UINT64_MAX / kTenMicrosNs) ||
        !classicFrame(fields, frame)) {
        return;  // malformed
    }
    parsed.kind = ParsedLine::kFrame;
    parsed.timeNs = flags == kTimeTenMicros ? stamp * kTenMicrosNs : stamp;
    return;
}

SkipReason BlfReader::cutShort() {
    if (m_stream.resumeAfterBreak()) {
        return SkipReason::kMalformed;
    }
    m_ended = true;
    return SkipReason::kTruncated;
}

}  // namespace cansim
