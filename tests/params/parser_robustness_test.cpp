// Random parameter files through the whole loader: whatever the file holds, the load
// either fails with its log line or leaves tables whose records and pointers agree.
// The seed is printed; set CDS_PARAMS_SEED to replay one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "loader_rig.h"

namespace {

// Pieces that make rows interesting to the parser: keywords, identifiers of every
// notation, numbers at and beyond the limits, mux patterns and byte-order words.
const char* const kPieces[] = {
    "Bus",    "Unit",  "CAN ID", "0x",        "0x1A0", "0x1a0", "0xFFFFFFFF",  " 0x10",
    "0X10",   "0x1G0", "",       "",          "",      "-",     "1x0x",        "x",
    "01",     "10",    "1",      "0",         "7",     "8",     "12",          "16",
    "24",     "32",    "63",     "64",        "65",    "-8",    "99999999999", "1000",
    "1000.5", "0.5",   "0.1",    "10",        "25",    "nan",   "inf",         "-1e39",
    "1e400",  "YES",   "NO",     "MSB_FIRST", "%d",    "Speed", "A",           "B",
};

std::string RandomLine(std::mt19937& random) {
    std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> columns(0, 34);
    std::string line;
    for (int n = columns(random); n > 0; --n) {
        line += kPieces[pick(random)];
        line += ',';
    }
    return line;
}

// A file with a sane spine — header, bus sections, frames with continuation rows — in
// which some lines are replaced by random ones, so that loads reach pass 3 often enough
// while the parser still meets every odd row.
std::string RandomFile(std::mt19937& random) {
    std::bernoulli_distribution mutate(0.08);
    std::uniform_int_distribution<int> count(0, 3);
    std::vector<std::string> lines = {"CAN ID"};
    for (int bus = count(random); bus >= 0; --bus) {
        lines.push_back("Bus,B" + std::to_string(bus));
        for (int frame = count(random); frame >= 0; --frame) {
            lines.push_back("0x" + std::to_string(frame) + ",,0,4,,F" +
                            std::to_string(lines.size()) + ",0,8,,NO,NO,,1,0,,%d,,0,1,,0,0,10,");
            for (int more = count(random); more > 0; --more) {
                lines.push_back(",,,,,C" + std::to_string(lines.size()) +
                                ",8,8,01,YES,NO,,1,0,,%d,,0,1,,0,0,10,20");
            }
        }
    }
    std::string text;
    for (const std::string& line : lines) {
        text += (mutate(random) ? RandomLine(random) : line) + "\n";
    }
    return text;
}

void CheckConsistent(const paramtest::LoaderRig& rig) {
    const CTParameterTables& tables = rig.tables;
    ASSERT_EQ(tables.m_arrMsgInfo.size(), tables.m_nParamCount);
    for (size_t i = 0; i < tables.m_arrMsgInfo.size(); ++i) {
        ASSERT_EQ(tables.m_arrMsgInfo[i].channelId, i + 1);
        ASSERT_NE(tables.m_arrParamIdOfRow.at(i), nullptr);
    }
    for (const testsupport::HostCall& call : rig.host->CallsNamed("DefineParameter")) {
        ASSERT_NE(call.pointers[0], nullptr);
        ASSERT_NE(call.pointers[2], nullptr);
    }
}

TEST(ParserRobustness, RandomFilesNeverBreakTheLoader) {
    const char* seedText = std::getenv("CDS_PARAMS_SEED");
    const unsigned seed = seedText != nullptr ? std::strtoul(seedText, nullptr, 10) : 424242u;
    std::printf("CDS_PARAMS_SEED=%u\n", seed);
    std::mt19937 random(seed);
    int loaded = 0;
    paramtest::LoaderRig rig;
    for (int i = 0; i < 1000; ++i) {
        const std::string csv = RandomFile(random);
        SCOPED_TRACE(csv);
        rig.Reload(csv);
        if (!rig.Failed()) {
            ++loaded;
            CheckConsistent(rig);
        } else {
            EXPECT_FALSE(rig.Messages().empty() && rig.tables.m_nParamCount != 0)
                << "a failure with parameters says why";
        }
    }
    std::printf("%d of 1000 files loaded\n", loaded);
    // The generator is meant to reach pass 3 and the host: make sure it still does.
    EXPECT_GT(loaded, 200);
}

}  // namespace
