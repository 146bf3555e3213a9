// BLF logs through the trace reader: python-can's files against their candump original,
// each object kind and time stamp unit from files built here byte by byte, and damaged
// files (cut anywhere, corrupt, unknown objects) that must end in counted skips or a
// clear error, never a crash or a hang (run under ASan).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "cansim/control.h"
#include "temp_dir.h"
#include "traffic/trace_reader.h"

namespace cansim {
namespace {

const std::string kFixtures = CDS_TEST_BLF_FIXTURES;

using Bytes = std::vector<uint8_t>;

void put(Bytes& out, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// "LOGG" and a 144-byte header starting 2023-11-14 22:13:20.250 local time.
Bytes fileHeader() {
    Bytes out = {'L', 'O', 'G', 'G'};
    put(out, 144, 4);
    out.resize(40);
    for (const int field : {2023, 11, 2, 14, 22, 13, 20, 250}) {
        put(out, static_cast<uint64_t>(field), 2);
    }
    out.resize(144);
    return out;
}

// One object with a version 1 (or 2) header and its padding.
Bytes object(uint32_t type, const Bytes& body, uint64_t stamp, uint32_t timeFlags = 2,
             int version = 1) {
    const uint32_t headerSize = version == 2 ? 40 : 32;
    Bytes out = {'L', 'O', 'B', 'J'};
    put(out, headerSize, 2);
    put(out, static_cast<uint64_t>(version), 2);
    put(out, headerSize + body.size(), 4);
    put(out, type, 4);
    put(out, timeFlags, 4);
    put(out, 0, 4);  // client index or status, object version
    put(out, stamp, 8);
    if (version == 2) {
        put(out, 0, 8);
    }
    out.insert(out.end(), body.begin(), body.end());
    out.resize(out.size() + (headerSize + body.size()) % 4);
    return out;
}

// CAN message body (types 1 and 86): channel, flags, DLC, identifier, 8 data bytes.
Bytes canBody(int channel, uint32_t id, const Bytes& data, uint8_t flags = 0, bool second = false) {
    Bytes out;
    put(out, static_cast<uint64_t>(channel), 2);
    out.push_back(flags);
    out.push_back(static_cast<uint8_t>(data.size()));
    put(out, id, 4);
    Bytes padded = data;
    padded.resize(8);
    out.insert(out.end(), padded.begin(), padded.end());
    if (second) {
        out.resize(out.size() + 8);  // frame length, bit count, reserved
    }
    return out;
}

// CAN FD message body (type 100); `edl` marks a real CAN FD frame.
Bytes fdBody(int channel, uint32_t id, const Bytes& data, bool edl) {
    Bytes out;
    put(out, static_cast<uint64_t>(channel), 2);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(data.size()));
    put(out, id, 4);
    put(out, 0, 4);  // frame length
    out.push_back(0);
    out.push_back(edl ? 1 : 0);
    out.push_back(static_cast<uint8_t>(data.size()));
    out.resize(20);
    Bytes padded = data;
    padded.resize(64);
    out.insert(out.end(), padded.begin(), padded.end());
    return out;
}

// CAN FD 64 message body (type 101).
Bytes fd64Body(int channel, uint32_t id, const Bytes& data, uint32_t flags) {
    Bytes out = {static_cast<uint8_t>(channel), static_cast<uint8_t>(data.size()),
                 static_cast<uint8_t>(data.size()), 0};
    put(out, id, 4);
    put(out, 0, 4);
    put(out, flags, 4);
    out.resize(40);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

enum class Method { kStored, kZlib };

// A log container holding `payload`; method 7 is one no reader knows.
Bytes container(const Bytes& payload, Method method, uint16_t methodCode = 0xFFFF) {
    Bytes data = payload;
    if (method == Method::kZlib) {
        uLongf size = compressBound(static_cast<uLong>(payload.size()));
        data.resize(size);
        EXPECT_EQ(compress(data.data(), &size, payload.data(), static_cast<uLong>(payload.size())),
                  Z_OK);
        data.resize(size);
    }
    Bytes out = {'L', 'O', 'B', 'J'};
    put(out, 16, 2);
    put(out, 1, 2);
    put(out, 32 + data.size(), 4);
    put(out, 10, 4);
    put(out, methodCode != 0xFFFF ? methodCode : method == Method::kZlib ? 2 : 0, 2);
    put(out, 0, 6);
    put(out, payload.size(), 4);
    put(out, 0, 4);
    out.insert(out.end(), data.begin(), data.end());
    out.resize(out.size() + (32 + data.size()) % 4);
    return out;
}

// A file of `payload` cut into containers of `pieceSize` bytes.
Bytes blfFile(const Bytes& payload, Method method, size_t pieceSize = 1u << 17) {
    Bytes out = fileHeader();
    for (size_t at = 0; at < payload.size(); at += pieceSize) {
        const size_t end = std::min(payload.size(), at + pieceSize);
        const Bytes piece = container(Bytes(payload.begin() + at, payload.begin() + end), method);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Replayed {
    std::vector<SourceFrame> frames;
    std::vector<uint64_t> skipped;  // by SkipReason
    std::optional<int64_t> start;
    std::string error;
};

Replayed replay(const std::string& path) {
    Replayed out;
    const std::unique_ptr<TraceReader> reader = TraceReader::open(path, out.error);
    if (!reader) {
        return out;
    }
    SourceFrame frame;
    while (reader->next(frame)) {
        out.frames.push_back(frame);
    }
    for (int r = 0; r < static_cast<int>(SkipReason::kCount); ++r) {
        out.skipped.push_back(reader->skippedLines(static_cast<SkipReason>(r)));
    }
    out.start = reader->absoluteStartNs();
    return out;
}

Replayed replayBytes(const Bytes& bytes) {
    testsupport::TempDir dir;
    return replay(dir.write("log.blf", std::string(bytes.begin(), bytes.end())));
}

uint64_t skipped(const Replayed& r, SkipReason reason) {
    return r.skipped.empty() ? 0 : r.skipped[static_cast<size_t>(reason)];
}

std::string describe(const SourceFrame& f) {
    std::string text = std::string(f.interface()) + " " + std::to_string(f.id) + " " +
                       (f.remote ? "R" : "") + std::to_string(f.dlc) + ":";
    for (int i = 0; i < f.dlc && !f.remote; ++i) {
        text += " " + std::to_string(f.data[static_cast<size_t>(i)]);
    }
    return text + " @" + std::to_string(f.offsetNs);
}

std::vector<std::string> describe(const std::vector<SourceFrame>& frames) {
    std::vector<std::string> out;
    for (const SourceFrame& f : frames) {
        out.push_back(describe(f));
    }
    return out;
}

// The local time the file header above names, in ns since the epoch.
int64_t headerLocalTimeNs(int year, int month, int day, int hour, int minute, int second,
                          int millis) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local)) * 1000000000 + int64_t{millis} * 1000000;
}

TEST(BlfReader, PythonCanLogsGiveTheFramesOfTheirCandumpOriginal) {
    const Replayed original = replay(kFixtures + "/blf_original.log");
    ASSERT_EQ(original.error, "");
    ASSERT_EQ(original.frames.size(), 101u) << "100 data frames and a remote frame";
    for (const char* name : {"blf_zlib.blf", "blf_stored.blf"}) {
        SCOPED_TRACE(name);
        const Replayed blf = replay(kFixtures + "/" + name);
        ASSERT_EQ(blf.error, "");
        EXPECT_EQ(describe(blf.frames), describe(original.frames));
        EXPECT_EQ(blf.skipped, original.skipped);
        EXPECT_EQ(skipped(blf, SkipReason::kCanFd), 1u);
        EXPECT_EQ(skipped(blf, SkipReason::kErrorFrame), 1u);
        // Written with TZ=UTC: the header says 2023-11-14 22:13:20.000 for 1700000000.
        EXPECT_EQ(blf.start, headerLocalTimeNs(2023, 11, 14, 22, 13, 20, 0));
    }
}

TEST(BlfReader, ReadsEachObjectKindInBothTimeUnitsAcrossContainers) {
    const Bytes payload =
        object(1, canBody(1, 0x123, {1, 2, 3}), 5) +                     // 5 ns
        object(1, canBody(2, 0x80001234, {4}, 0x01), 100, 1) +           // 10 us units, sent
        object(86, canBody(1, 0x7FF, {}, 0x80, true), 2000000, 2, 2) +   // remote, header v2
        object(100, fdBody(3, 0x456, {9, 8}, false), 3000000) +          // classic in FD
        object(100, fdBody(1, 0x457, {9, 8, 7}, true), 3000001) +        // real CAN FD
        object(101, fd64Body(1, 0x80000042, {5, 6}, 0), 4000000) +       // classic in FD 64
        object(101, fd64Body(1, 0x43, {}, 0x0010), 4000001) +            // remote in FD 64
        object(101, fd64Body(1, 0x44, Bytes(12, 1), 0x1000), 4000002) +  // real CAN FD
        object(73, Bytes(32, 0), 4000003) + object(2, Bytes(8, 0), 4000004) +
        object(104, Bytes(40, 0), 4000005) +   // error frames
        object(65, Bytes(13, 'x'), 4000006) +  // app text, padded
        object(1, canBody(1, 0x100, {0, 1, 2, 3, 4, 5, 6, 7}), 5000000);
    const std::vector<std::string> expected = {
        "can0 291 3: 1 2 3 @0",
        "can1 " + std::to_string(0x1234u | CANSIM_EXTENDED_ID) + " 1: 4 @999995",
        "can0 2047 R0: @1999995",
        "can2 1110 2: 9 8 @2999995",
        "can0 " + std::to_string(0x42u | CANSIM_EXTENDED_ID) + " 2: 5 6 @3999995",
        "can0 67 R0: @3999996",
        "can0 256 8: 0 1 2 3 4 5 6 7 @4999995",
    };
    for (const Method method : {Method::kStored, Method::kZlib}) {
        for (const size_t piece : {size_t{7}, size_t{64}, size_t{1} << 17}) {
            SCOPED_TRACE(std::to_string(piece) + (method == Method::kZlib ? " zlib" : " stored"));
            const Replayed r = replayBytes(blfFile(payload, method, piece));
            ASSERT_EQ(r.error, "");
            EXPECT_EQ(describe(r.frames), expected);
            EXPECT_EQ(skipped(r, SkipReason::kCanFd), 2u);
            EXPECT_EQ(skipped(r, SkipReason::kErrorFrame), 3u);
            EXPECT_EQ(skipped(r, SkipReason::kOtherEvent), 1u);
            EXPECT_EQ(skipped(r, SkipReason::kMalformed) + skipped(r, SkipReason::kTruncated), 0u);
            // The file starts at 22:13:20.250; the first frame 5 ns later.
            EXPECT_EQ(r.start, headerLocalTimeNs(2023, 11, 14, 22, 13, 20, 250) + 5);
        }
    }
}

TEST(BlfReader, DamagedObjectsAreSkippedAndCountedAndReadingGoesOn) {
    const Bytes good = object(1, canBody(1, 0x100, {1}), 0);
    const Bytes later = object(1, canBody(1, 0x200, {2}), 1000);
    Bytes badVersion = object(1, canBody(1, 0x300, {3}), 500);
    badVersion[6] = 9;  // header version 9, its sizes still right
    Bytes tooSmall = object(1, canBody(1, 0x300, {3}), 500);
    tooSmall[8] = 8;  // object size below its header size
    const struct {
        const char* name;
        Bytes file;
        SkipReason reason;
        uint64_t count;
    } cases[] = {
        {"garbage between objects", blfFile(good + Bytes{1, 2, 3, 4, 5} + later, Method::kZlib),
         SkipReason::kMalformed, 1},
        {"zero padding between objects is not garbage",
         blfFile(good + Bytes(6, 0) + later, Method::kStored), SkipReason::kMalformed, 0},
        {"unknown object header version", blfFile(good + badVersion + later, Method::kStored),
         SkipReason::kMalformed, 1},
        {"object smaller than its header", blfFile(good + tooSmall + later, Method::kZlib),
         SkipReason::kMalformed, 1},
        {"time stamp unit unknown",
         blfFile(good + object(1, canBody(1, 0x300, {3}), 500, 4) + later, Method::kStored),
         SkipReason::kMalformed, 1},
        {"channel 0", blfFile(good + object(1, canBody(0, 0x300, {3}), 500) + later, Method::kZlib),
         SkipReason::kMalformed, 1},
        {"standard identifier above 0x7FF",
         blfFile(good + object(1, canBody(1, 0x800, {3}), 500) + later, Method::kZlib),
         SkipReason::kMalformed, 1},
        {"a container of an unknown compression",
         fileHeader() + container(good, Method::kStored) +
             container(object(1, canBody(1, 0x300, {}), 1), Method::kStored, 7) +
             container(later, Method::kStored),
         SkipReason::kMalformed, 1},
        {"a top-level object that is no container",
         fileHeader() + container(good, Method::kStored) + object(65, Bytes(5, 'x'), 0) +
             container(later, Method::kZlib),
         SkipReason::kOtherEvent, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Replayed r = replayBytes(c.file);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(describe(r.frames),
                  (std::vector<std::string>{"can0 256 1: 1 @0", "can0 512 1: 2 @1000"}));
        EXPECT_EQ(skipped(r, c.reason), c.count);
    }
}

TEST(BlfReader, CorruptContainersCostTheirObjectsOnly) {
    const Bytes good = object(1, canBody(1, 0x100, {1}), 0);
    const Bytes later = object(1, canBody(1, 0x200, {2}), 1000);
    Bytes corrupt = container(object(1, canBody(1, 0x300, {3}), 500), Method::kZlib);
    corrupt[34] ^= 0xFF;  // inside the deflate data
    Bytes overlong = container(object(1, canBody(1, 0x300, {3}), 500), Method::kZlib);
    overlong[24] = 10;  // declares fewer bytes than its stream holds
    for (const Bytes& bad : {corrupt, overlong}) {
        const Replayed r = replayBytes(fileHeader() + container(good, Method::kZlib) + bad +
                                       container(later, Method::kZlib));
        ASSERT_EQ(r.error, "");
        ASSERT_GE(r.frames.size(), 2u);
        EXPECT_EQ(describe(r.frames.front()), "can0 256 1: 1 @0");
        EXPECT_EQ(describe(r.frames.back()), "can0 512 1: 2 @1000");
        EXPECT_GE(skipped(r, SkipReason::kMalformed), 1u);
    }
}

TEST(BlfReader, AFileCutAnywhereEndsWithCountedSkips) {
    Bytes payload;
    for (uint32_t i = 0; i < 6; ++i) {
        payload = payload + object(1, canBody(1, 0x100 + i, {static_cast<uint8_t>(i)}), i * 1000);
    }
    for (const Method method : {Method::kStored, Method::kZlib}) {
        const Bytes whole = blfFile(payload, method, 100);
        size_t lastFrames = 0;
        for (size_t cut = 144; cut <= whole.size(); ++cut) {
            SCOPED_TRACE(cut);
            const Replayed r = replayBytes(Bytes(whole.begin(), whole.begin() + cut));
            ASSERT_EQ(r.error, "");
            EXPECT_GE(r.frames.size(), lastFrames) << "a longer piece never gives fewer frames";
            lastFrames = r.frames.size();
            const uint64_t lost =
                skipped(r, SkipReason::kTruncated) + skipped(r, SkipReason::kMalformed);
            EXPECT_LE(lost, 2u) << "an object and a container header at most were cut";
            if (cut == whole.size()) {
                EXPECT_EQ(r.frames.size(), 6u);
                EXPECT_EQ(lost, 0u);
            }
        }
    }
}

TEST(BlfReader, AHeaderThatIsNoneIsAClearError) {
    Bytes badSize = fileHeader();
    badSize[4] = 10;  // header size 10
    Bytes hugeObject =
        fileHeader() + container(object(1, canBody(1, 0x100, {1}), 0), Method::kStored);
    hugeObject[144 + 8] = 0xFF;  // the container claims 4 GiB past the file's end
    hugeObject[144 + 9] = 0xFF;
    hugeObject[144 + 10] = 0xFF;
    hugeObject[144 + 11] = 0xFF;
    const struct {
        const char* name;
        Bytes file;
        const char* error;
    } cases[] = {
        {"header cut short",
         [] {
             Bytes b = fileHeader();
             b.resize(60);
             return b;
         }(),
         "its header is cut short"},
        {"header size too small", badSize, "header size 10"},
        {"header size beyond the file",
         [] {
             Bytes b = fileHeader();
             b[5] = 0x10;  // 4096 + 144
             return b;
         }(),
         "its header is cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Replayed r = replayBytes(c.file);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("log.blf"), std::string::npos) << "names the file";
    }
    // A start date a 64-bit nanosecond count cannot hold is no start time.
    Bytes farFuture =
        fileHeader() + container(object(1, canBody(1, 0x100, {1}), 0), Method::kStored);
    farFuture[40] = 0x0F;  // year 9999
    farFuture[41] = 0x27;
    EXPECT_EQ(replayBytes(farFuture).start, std::nullopt);

    // A container that claims 4 GiB past the file's end gives what the file holds.
    const Replayed r = replayBytes(hugeObject);
    EXPECT_EQ(describe(r.frames), std::vector<std::string>{"can0 256 1: 1 @0"});
}

}  // namespace
}  // namespace cansim
