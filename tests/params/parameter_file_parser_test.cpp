// Passes 1 and 2: bus sections, frame and continuation rows, the per-bus maps and lists,
// distinct mux IDs, and the failures the parser logs.
#include <gtest/gtest.h>

#include <filesystem>

#include "log/diagnostic_log.h"
#include "param_csv.h"
#include "params/parameter_file_parser.h"
#include "platform/text_file.h"
#include "temp_dir.h"

namespace {

using paramtest::BusRow;
using paramtest::Csv;
using paramtest::HeaderRow;
using paramtest::ParamRow;
using paramtest::UnitRow;

class ParserTest : public ::testing::Test {
  protected:
    bool Parse(const std::string& csv) { return ParsePath(m_dir.write("params.csv", csv)); }

    bool ParsePath(const std::string& path) {
        auto file = platform::TextFileReader::open(path);
        EXPECT_NE(file, nullptr);
        CTParameterFileParser parser(m_tables, m_log);
        return parser.Parse(*file);
    }

    std::vector<std::string> Messages() const { return paramtest::LogMessages(m_logPath); }

    std::vector<std::string> Names(size_t bus, uint32_t canId) const {
        const auto* list = FindInBus(m_tables.m_pMapParamNamesInCanID, bus, canId);
        return list ? std::vector<std::string>((*list)->begin(), (*list)->end())
                    : std::vector<std::string>{"<absent>"};
    }

    std::vector<std::string> Ids(size_t bus, uint32_t canId) const {
        const auto* list = FindInBus(m_tables.m_pMapParamIdInCanID, bus, canId);
        return list ? std::vector<std::string>((*list)->begin(), (*list)->end())
                    : std::vector<std::string>{"<absent>"};
    }

    template <typename T>
    T Entry(const std::vector<CCanIdMap<T>>& maps, size_t bus, uint32_t canId) const {
        const T* entry = FindInBus(maps, bus, canId);
        EXPECT_NE(entry, nullptr) << "bus " << bus << " id " << canId;
        return entry ? *entry : T{};
    }

    testsupport::TempDir m_dir;
    std::string m_logPath = m_dir.file("log.txt");
    CTDiagnosticLog m_log{m_logPath};
    CTParameterTables m_tables;
};

using Strings = std::vector<std::string>;

TEST_F(ParserTest, FileWithoutBusRowsHasOneBusNamedBus) {
    ASSERT_TRUE(Parse(Csv({HeaderRow(), ParamRow{.canId = "0x100", .name = "A"}.Line(),
                           ParamRow{.canId = "0x200", .name = "B"}.Line()})));
    EXPECT_EQ(Strings(m_tables.m_arrBusNames.begin(), m_tables.m_arrBusNames.end()),
              Strings{"Bus"});
    EXPECT_EQ(Names(0, 0x100), Strings{"A"});
    EXPECT_EQ(Names(0, 0x200), Strings{"B"});
    EXPECT_EQ(m_tables.m_arrMsgCountPerBus, (std::vector<uint32_t>{2}));
    EXPECT_EQ(m_tables.m_nParamCount, 2u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ParserTest, BusRowsBeforeTheHeaderCount) {
    ASSERT_TRUE(Parse(Csv({BusRow("A"), BusRow("B"), HeaderRow(),
                           ParamRow{.canId = "0x100", .name = "InB"}.Line()})));
    EXPECT_EQ(Names(0, 0x100), Strings{"<absent>"});
    EXPECT_EQ(Names(1, 0x100), Strings{"InB"});
}

TEST_F(ParserTest, FramesOfTwoBusesHaveSeparateEntries) {
    ASSERT_TRUE(Parse(Csv({HeaderRow(), BusRow("A"),
                           ParamRow{.canId = "0x100", .name = "A1", .identifier = "ID_A1"}.Line(),
                           ParamRow{.name = "A2"}.Line(),
                           ParamRow{.canId = "0x200", .name = "A3"}.Line(), BusRow("B"),
                           ParamRow{.canId = "0x100",
                                    .name = "B1",
                                    .muxStartBit = "8",
                                    .muxBitLength = "4",
                                    .muxByteOrder = "MSB_FIRST"}
                               .Line()})));
    EXPECT_EQ(Names(0, 0x100), (Strings{"A1", "A2"}));
    EXPECT_EQ(Ids(0, 0x100), (Strings{"ID_A1", "A2"}));
    EXPECT_EQ(Names(1, 0x100), Strings{"B1"});
    EXPECT_EQ(Names(1, 0x200), Strings{"<absent>"});
    EXPECT_EQ(Entry(m_tables.m_pMapFirstParamIndex, 0, 0x100), 0);
    EXPECT_EQ(Entry(m_tables.m_pMapFirstParamIndex, 0, 0x200), 2);
    EXPECT_EQ(Entry(m_tables.m_pMapFirstParamIndex, 1, 0x100), 3);
    EXPECT_EQ(Entry(m_tables.m_pMapMuxByteOrder, 0, 0x100), LSB_FIRST);
    EXPECT_EQ(Entry(m_tables.m_pMapMuxByteOrder, 1, 0x100), MSB_FIRST);
    EXPECT_EQ(Entry(m_tables.m_pMapMuxStartBit, 1, 0x100), 64 - 8 - 4);
    EXPECT_EQ(Entry(m_tables.m_pMapMuxBitLength, 1, 0x100), 4);
    EXPECT_EQ(m_tables.m_arrMsgCountPerBus, (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(m_tables.m_arrMsgRunBusIndex, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(Strings(m_tables.m_arrCanIdTexts.begin(), m_tables.m_arrCanIdTexts.end()),
              (Strings{"0x100", "0x200", "0x100"}));
    EXPECT_EQ(m_tables.m_nParamCount, 4u);
}

TEST_F(ParserTest, LsbFirstMuxFieldKeepsItsStartBit) {
    ASSERT_TRUE(Parse(Csv({HeaderRow(), ParamRow{.canId = "0x10",
                                                 .name = "N",
                                                 .muxStartBit = "8",
                                                 .muxBitLength = "4",
                                                 .muxByteOrder = "msb_first"}
                                            .Line()})));
    EXPECT_EQ(Entry(m_tables.m_pMapMuxStartBit, 0, 0x10), 8);
    EXPECT_EQ(Entry(m_tables.m_pMapMuxByteOrder, 0, 0x10), LSB_FIRST);
}

struct BusErrorCase {
    const char* title;
    std::vector<std::string> busRows;
    const char* message;
};

TEST_F(ParserTest, FrameRowBeforeTheFirstBusRowRunsOutOfBuses) {
    const BusErrorCase cases[] = {
        {"two buses",
         {"Bus,A", "Bus,B"},
         "ERROR in csv file: Bus tag = 3; Available Bus information = 2 buses"},
        {"one bus", {"Bus,A"}, "ERROR: Bus tag = 2; Available Bus information = 1 bus"},
    };
    for (const BusErrorCase& c : cases) {
        SCOPED_TRACE(c.title);
        testsupport::TempDir dir;
        CTDiagnosticLog log(dir.file("log.txt"));
        CTParameterTables tables;
        std::vector<std::string> lines = {HeaderRow(),
                                          ParamRow{.canId = "0x100", .name = "Early"}.Line()};
        for (const std::string& bus : c.busRows) {
            lines.push_back(bus);
            lines.push_back(ParamRow{.canId = "0x200", .name = "In" + bus}.Line());
        }
        auto file = platform::TextFileReader::open(dir.write("p.csv", Csv(lines)));
        CTParameterFileParser parser(tables, log);
        EXPECT_FALSE(parser.Parse(*file));
        EXPECT_EQ(paramtest::LogMessages(dir.file("log.txt")), Strings{c.message});
    }
}

// Parameter row i is channel i + 1, and channels 65000 to 65002 are the statistics
// channels: the 65000th parameter row is refused, and the file with it.
TEST_F(ParserTest, MoreParametersThanChannelIdsBelowTheStatisticsAreRefused) {
    for (const uint32_t nRows : {kMaxParamCount, kMaxParamCount + 1}) {
        SCOPED_TRACE(nRows);
        std::vector<std::string> lines = {BusRow("A"), HeaderRow(),
                                          ParamRow{.canId = "0x100", .name = "P0"}.Line()};
        for (uint32_t i = 1; i < nRows; ++i) {
            lines.push_back(ParamRow{.name = "P" + std::to_string(i)}.Line());
        }
        m_tables = CTParameterTables{};
        std::filesystem::remove(m_logPath);
        const bool bParsed = Parse(Csv(lines));
        EXPECT_EQ(bParsed, nRows == kMaxParamCount);
        EXPECT_EQ(Messages(), bParsed ? Strings{}
                                      : Strings{"ERROR in csv file: more than 64999 parameters "
                                                "(row of parameter P64999); channel ids from "
                                                "65000 on are the data source's statistics "
                                                "channels"});
    }
}

TEST_F(ParserTest, ContinuationRowsJoinTheLastFrameRow) {
    ASSERT_TRUE(Parse(Csv({HeaderRow(), ParamRow{.canId = "0x1A0", .name = "A"}.Line(),
                           ParamRow{.canId = " 0x1A0", .name = "B"}.Line(),
                           ParamRow{.canId = "0X1A0", .name = "C"}.Line(),
                           ParamRow{.canId = "0x1G0", .name = "D"}.Line(),
                           // A frame row without a name is ignored: E joins 0x1A0.
                           ParamRow{.canId = "0x2B0", .name = ""}.Line(),
                           ParamRow{.name = "E", .identifier = "ID_E"}.Line(),
                           ParamRow{.canId = "0x000001a0", .name = "F"}.Line()})));
    // The last frame row with identifier 416 replaced the first in the maps.
    EXPECT_EQ(Names(0, 0x1A0), Strings{"F"});
    EXPECT_EQ(Names(0, 0x2B0), Strings{"<absent>"});
    EXPECT_EQ(m_tables.m_nParamCount, 6u);
    EXPECT_EQ(m_tables.m_arrMsgCountPerBus, (std::vector<uint32_t>{2}));
    // Every row keeps its own identifier string, the replaced frame's included.
    ASSERT_EQ(m_tables.m_arrParamIdOfRow.size(), 6u);
    const Strings expected = {"A", "B", "C", "D", "ID_E", "F"};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_STREQ(m_tables.m_arrParamIdOfRow[i], expected[i].c_str()) << i;
    }
}

TEST_F(ParserTest, RowsBeforeTheHeaderAreIgnored) {
    ASSERT_TRUE(
        Parse(Csv({ParamRow{.canId = "0x100", .name = "Before"}.Line(), UnitRow("km"), HeaderRow(),
                   ParamRow{.canId = "0x200", .name = "After"}.Line(), UnitRow("mph")})));
    EXPECT_EQ(Names(0, 0x100), Strings{"<absent>"});
    EXPECT_EQ(Names(0, 0x200), Strings{"After"});
    EXPECT_EQ(m_tables.m_nParamCount, 1u);
    EXPECT_EQ(m_tables.m_strUnit, "mph");
}

TEST_F(ParserTest, HeaderWithoutParameterRowsParsesEmpty) {
    ASSERT_TRUE(Parse(Csv({UnitRow(""), BusRow("A"), HeaderRow()})));
    EXPECT_EQ(m_tables.m_nParamCount, 0u);
    EXPECT_EQ(m_tables.m_strUnit, "");
    EXPECT_EQ(m_tables.m_arrMsgCountPerBus, (std::vector<uint32_t>{0}));
}

TEST_F(ParserTest, BusSectionWithoutFramesDoesNotShiftTheNextBusFrames) {
    ASSERT_TRUE(Parse(
        Csv({HeaderRow(), BusRow("A"), BusRow("B"), ParamRow{.canId = "0x100", .name = "B1"}.Line(),
             ParamRow{.canId = "0x101", .name = "B2"}.Line()})));
    EXPECT_EQ(m_tables.m_arrMsgCountPerBus, (std::vector<uint32_t>{2}));
    EXPECT_EQ(m_tables.m_arrMsgRunBusIndex, (std::vector<int32_t>{1}));
}

// A parameter row that no frame row of its bus section precedes could never be decoded
// and would borrow another bus's frame group.
TEST_F(ParserTest, ContinuationRowWithoutFrameInItsBusSectionFails) {
    const std::vector<std::string> layouts[] = {
        {HeaderRow(), ParamRow{.name = "Orphan"}.Line()},
        {BusRow("A"), BusRow("B"), HeaderRow(), BusRow("A"),
         ParamRow{.canId = "0x100", .name = "A1"}.Line(), BusRow("B"),
         ParamRow{.name = "Orphan"}.Line(), ParamRow{.canId = "0x100", .name = "B1"}.Line()},
    };
    for (const auto& lines : layouts) {
        testsupport::TempDir dir;
        CTDiagnosticLog log(dir.file("log.txt"));
        CTParameterTables tables;
        auto file = platform::TextFileReader::open(dir.write("p.csv", Csv(lines)));
        CTParameterFileParser parser(tables, log);
        EXPECT_FALSE(parser.Parse(*file));
        EXPECT_EQ(paramtest::LogMessages(dir.file("log.txt")),
                  Strings{"ERROR in csv file: Parameter Orphan has no CAN frame row before it "
                          "in its bus section"});
    }
}

TEST_F(ParserTest, SameNameTwiceCountsTheLaterMuxIdForBoth) {
    ASSERT_TRUE(
        Parse(Csv({HeaderRow(), ParamRow{.canId = "0x100", .name = "N", .muxId = "01"}.Line(),
                   ParamRow{.name = "N", .muxId = "10"}.Line(),
                   ParamRow{.name = "Sel", .muxId = "-"}.Line()})));
    EXPECT_EQ(m_tables.m_mapParamMuxID.at("N"), "10");
    EXPECT_EQ(Entry(m_tables.m_pMapMuxIdCount, 0, 0x100), 2);  // 2 and 0
}

struct MuxCountCase {
    std::vector<std::string> muxIds;
    int count;
};

TEST(CountDistinctMuxIds, ExactIdsOnceWildcardsOnlyWhenUnmatched) {
    const MuxCountCase cases[] = {
        {{"", "", ""}, 1},
        {{"-", "01", "10"}, 3},
        {{"-", "01", "10", "1x"}, 3},  // 1x (mask 10, value 10) matches 2
        {{"1x", "11"}, 2},
        {{"11", "1x"}, 1},
        {{"x1", "1x"}, 2},
        {{"01", "001", "-"}, 2},
        {{}, 0},
    };
    for (const MuxCountCase& c : cases) {
        CStableStringList names;
        std::map<std::string, std::string, std::less<>> muxIds;
        for (size_t i = 0; i < c.muxIds.size(); ++i) {
            names.push_back("P" + std::to_string(i));
            muxIds[names.back()] = c.muxIds[i];
        }
        EXPECT_EQ(CountDistinctMuxIds(names, muxIds), c.count)
            << ::testing::PrintToString(c.muxIds);
    }
}

#ifndef _WIN32
// A read failure is staged with a directory, which POSIX opens but cannot read; Windows
// does not open it at all (see the text-file reader's tests).
TEST_F(ParserTest, ReadFailureIsLoggedWithItsTextCutTo254Characters) {
    // Reading a directory fails with a text that names it: make that text long.
    const std::string directory = m_dir.file(std::string(240, 'd'));
    std::filesystem::create_directory(directory);
    EXPECT_FALSE(ParsePath(directory));
    const Strings messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Error : ", 0), 0u) << messages[0];
    EXPECT_EQ(messages[0].size(), 8u + 254u);
    EXPECT_NE(messages[0].find(std::string(100, 'd')), std::string::npos);
}
#endif

}  // namespace
