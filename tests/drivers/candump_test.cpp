// The candump log parser and the trace reader: the grammar's examples, malformed lines
// skipped and counted, and random input that must never crash (run under ASan).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cansim/control.h"
#include "temp_dir.h"
#include "traffic/candump.h"
#include "traffic/trace_reader.h"

namespace cansim {
namespace {

struct ValidCase {
    std::string line;
    uint64_t timeNs;
    std::string interfaceName;
    uint32_t id;
    bool remote;
    std::vector<uint8_t> data;  // for a remote frame: dlc zero bytes
};

std::vector<uint8_t> bytes(const SourceFrame& frame) {
    return {frame.data.begin(), frame.data.begin() + (frame.remote ? 0 : frame.dlc)};
}

TEST(CandumpLine, ParsesTheDocumentedForms) {
    const ValidCase cases[] = {
        {"(1436509052.249713) can0 123#DEADBEEF",
         1436509052249713000,
         "can0",
         0x123,
         false,
         {0xDE, 0xAD, 0xBE, 0xEF}},
        {"(1436509052.249800) can1 18FF0001#0102",
         1436509052249800000,
         "can1",
         CANSIM_EXTENDED_ID | 0x18FF0001,
         false,
         {1, 2}},
        {"(1436509052.250000) can0 123#R", 1436509052250000000, "can0", 0x123, true, {}},
        {"(1.0) can0 123#R T", 1000000000, "can0", 0x123, true, {}},  // direction flag
        {"(1.0) can0 123#0102 R", 1000000000, "can0", 0x123, false, {1, 2}},
        {"(0.5) vcan12 7FF#", 500000000, "vcan12", 0x7FF, false, {}},
        {"(1.000000001) can0 000#11.22.33", 1000000001, "can0", 0, false, {0x11, 0x22, 0x33}},
        {"  (9999999999.999999999)\tcan0\t1FFFFFFF#0011223344556677  \r",
         9999999999999999999u,
         "can0",
         CANSIM_EXTENDED_ID | 0x1FFFFFFF,
         false,
         {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
        {"(2.0) a23456789012345 7bc#r", 2000000000, "a23456789012345", 0x7BC, true, {}},
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(c.line);
        SourceFrame frame;
        uint64_t timeNs = 0;
        ASSERT_EQ(parseCandumpLine(c.line, frame, timeNs), CandumpLine::kFrame);
        EXPECT_EQ(timeNs, c.timeNs);
        EXPECT_EQ(frame.interface(), c.interfaceName);
        EXPECT_EQ(frame.id, c.id);
        EXPECT_EQ(frame.remote, c.remote);
        EXPECT_EQ(bytes(frame), c.data);
    }
}

TEST(CandumpLine, RemoteFramesMayCarryALength) {
    SourceFrame frame;
    uint64_t timeNs = 0;
    ASSERT_EQ(parseCandumpLine("(1.0) can0 123#R4", frame, timeNs), CandumpLine::kFrame);
    EXPECT_TRUE(frame.remote);
    EXPECT_EQ(frame.dlc, 4);
    EXPECT_EQ(parseCandumpLine("(1.0) can0 123#R9", frame, timeNs), CandumpLine::kMalformed);
}

TEST(CandumpLine, RefusesWhatItCannotReplayExactly) {
    const char* malformed[] = {
        "(1436509052.249713) can0 800#00",                  // standard id above 7FF
        "(1436509052.249713) can0 20000000#00",             // error-frame flag / above 29 bits
        "(1436509052.249713) can0 1234#00",                 // 4 hex digits
        "(1436509052.249713) can0 12#00",                   // 2 hex digits
        "(1436509052.249713) can0 123#0011223344556677AA",  // 9 bytes
        "(1436509052.249713) can0 123#ABC",                 // odd digit count
        "(1436509052.249713) can0 123##1DEADBEEF",          // CAN FD
        "(1436509052.249713) can0 123#11..22",              // double separator
        "(1436509052.249713) can0 123#11.",                 // separator at the end
        "(1436509052.249713) can0 123#DEADBEEF extra",      // trailing text
        "(1436509052.249713) can0 123",                     // no '#'
        "(1436509052.249713) can0123#00",                   // no interface
        "(1436509052.249713)can0 123#00",                   // no space after the time
        "(1436509052) can0 123#00",                         // no fraction
        "(1436509052.1234567890) can0 123#00",              // 10 fraction digits
        "(14365090520.1) can0 123#00",                      // 11 second digits
        "1436509052.249713 can0 123#00",                    // no parentheses
        "(1.0) a234567890123456 123#00",                    // 16-character interface
        "(1.0) can0 123#G0",                                // not hex
        "garbage",
    };
    for (const char* line : malformed) {
        SCOPED_TRACE(line);
        SourceFrame frame;
        frame.id = 0xABCD;
        uint64_t timeNs = 77;
        EXPECT_EQ(parseCandumpLine(line, frame, timeNs), CandumpLine::kMalformed);
        EXPECT_EQ(frame.id, 0xABCDu) << "a refused line leaves the frame alone";
        EXPECT_EQ(timeNs, 77u);
    }
    SourceFrame frame;
    uint64_t timeNs = 0;
    EXPECT_EQ(parseCandumpLine("", frame, timeNs), CandumpLine::kBlank);
    EXPECT_EQ(parseCandumpLine(" \t\r", frame, timeNs), CandumpLine::kBlank);
}

// Random lines, half of them mutations of valid ones, must parse or be refused without
// touching memory they do not own; a frame that parses must hold a sane record. The seed is
// printed so that a failure can be replayed.
TEST(CandumpLine, RandomLinesNeverBreakTheParser) {
    const uint32_t seed = 20240611;
    std::printf("candump fuzz seed %u\n", seed);
    std::mt19937 random(seed);
    const std::string alphabet = "0123456789abcdefABCDEFRr#.() \t\rcanvx-_:\n\x7f";
    const std::string valid[] = {"(1436509052.249713) can0 123#DEADBEEF",
                                 "(1.5) can1 18FF0001#0102030405060708", "(2.0) vcan0 7FF#R"};
    int frames = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        if (i % 2 == 0) {
            line = valid[random() % 3];
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = random() % (line.size() + 1);
                const char c = alphabet[random() % alphabet.size()];
                switch (random() % 3) {
                    case 0:
                        line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), c);
                        break;
                    case 1:
                        if (at < line.size()) {
                            line.erase(at, 1);
                        }
                        break;
                    default:
                        if (at < line.size()) {
                            line[at] = c;
                        }
                }
            }
        } else {
            const std::size_t length = random() % 80;
            for (std::size_t n = 0; n < length; ++n) {
                line += static_cast<char>(random() % 256);
            }
        }
        SourceFrame frame;
        uint64_t timeNs = 0;
        if (parseCandumpLine(line, frame, timeNs) == CandumpLine::kFrame) {
            ++frames;
            ASSERT_LE(frame.dlc, 8) << line;
            ASSERT_LT(frame.interface().size(), frame.interfaceName.size()) << line;
            const uint32_t bareId = frame.id & ~CANSIM_EXTENDED_ID;
            ASSERT_LE(bareId, (frame.id & CANSIM_EXTENDED_ID) != 0 ? 0x1FFFFFFFu : 0x7FFu) << line;
        }
    }
    EXPECT_GT(frames, 0) << "some mutations stay valid";
}

TEST(TraceReader, SkipsAndCountsMalformedLinesAndKeepsFileOrder) {
    testsupport::TempDir dir;
    const std::string longLine = "(1.0) can0 123#" + std::string(600, 'A');
    using namespace std::string_literals;
    const std::string path =
        dir.write("trace.log",
                  "(100.000000) can0 100#01\n"
                  "not a frame\n"
                  "(100.000000) can0 100#01\0\n"s  // read up to the NUL, a copy of the first
                  "\n" +
                      longLine +
                      "\n"
                      "(100.002500) can1 200#\r\n"
                      "(100.001000) can0 300#R\n"   // earlier than the one before
                      "(100.010000) can0 400#02");  // no line feed at the end
    std::string error;
    const std::unique_ptr<TraceReader> reader = TraceReader::open(path, error);
    ASSERT_TRUE(reader) << error;
    struct Expected {
        uint32_t id;
        uint64_t offsetNs;
        const char* interfaceName;
    };
    const Expected expected[] = {{0x100, 0, "can0"},
                                 {0x200, 2500000, "can1"},
                                 {0x300, 2500000, "can0"},
                                 {0x400, 10000000, "can0"}};
    for (const Expected& e : expected) {
        SourceFrame frame;
        ASSERT_TRUE(reader->next(frame));
        EXPECT_EQ(frame.id, e.id);
        EXPECT_EQ(frame.offsetNs, e.offsetNs);
        EXPECT_EQ(frame.interface(), e.interfaceName);
    }
    SourceFrame frame;
    EXPECT_FALSE(reader->next(frame));
    EXPECT_EQ(reader->skippedLines(), 3u) << "the garbage line, the NUL and the over-long one";

    EXPECT_FALSE(TraceReader::open(dir.file("missing.log"), error));
    EXPECT_NE(error.find("missing.log"), std::string::npos);
}

// The reader takes the file in blocks: lines of every length up to the limit and beyond,
// across many block ends, a line far longer than a block, a NUL in an over-long line, and a
// last line without a line feed each come out as a file read byte by byte would give them.
TEST(TraceReader, LinesAcrossBlockEndsComeOutWhole) {
    testsupport::TempDir dir;
    std::string text;
    std::vector<uint32_t> ids;
    uint64_t tooLong = 0;
    uint64_t malformed = 0;
    for (uint32_t n = 0; n < 3000; ++n) {
        char frame[64];
        std::snprintf(frame, sizeof frame, "(%u.000000) can0 %03X#%02X", 100 + n, n % 0x800,
                      n % 256);
        std::string line = frame;
        // Trailing blanks are allowed: they stretch a frame line to any length.
        const std::size_t length = (n * 37) % 700;
        if (length > line.size()) {
            line.append(length - line.size(), ' ');
        }
        if (n == 1500) {
            line.append(200'000, ' ');
        }
        if (n % 97 == 5) {
            line[line.size() / 2 + 1] = '\0';
        }
        if (n != 2999) {
            line += n % 3 == 0 ? "\r\n" : "\n";
        }
        // The limit counts a carriage return, not the line feed.
        const std::size_t counted = line.size() - (line.back() == '\n' ? 1 : 0);
        if (n % 97 == 5) {
            ++malformed;
        } else if (counted > TraceReader::kMaxLine) {
            ++tooLong;
        } else {
            ids.push_back(n % 0x800);
        }
        text += line;
    }
    std::string error;
    const std::unique_ptr<TraceReader> reader =
        TraceReader::open(dir.write("blocks.log", text), error);
    ASSERT_TRUE(reader) << error;
    std::vector<uint32_t> read;
    SourceFrame frame;
    while (reader->next(frame)) {
        read.push_back(frame.id);
    }
    EXPECT_EQ(read, ids);
    EXPECT_EQ(reader->skippedLines(SkipReason::kTooLong), tooLong);
    EXPECT_EQ(reader->skippedLines(SkipReason::kMalformed), malformed);
    EXPECT_GT(tooLong, 100u);
}

}  // namespace
}  // namespace cansim
