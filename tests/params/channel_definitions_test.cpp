// Pass 3 through the loader: conversions, parameters, channel and parameter records, the
// rate checks with their messages, identifier pointers the host keeps, and files that
// change between the passes.
#include <gtest/gtest.h>

#include <fstream>

#include "loader_rig.h"
#include "param_csv.h"

namespace {

using paramtest::BusRow;
using paramtest::Csv;
using paramtest::HeaderRow;
using paramtest::LoaderRig;
using paramtest::ParamRow;
using Strings = std::vector<std::string>;
using Numbers = std::vector<double>;

class ChannelRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        rig.Load(Csv({
            HeaderRow(),
            ParamRow{.canId = "0x100",
                     .name = "Speed",
                     .startBit = "7",
                     .bitLength = "8",
                     .factor = "0.1",
                     .offset = "-40",
                     .description = "Vehicle speed",
                     .format = "%.1f",
                     .units = "km/h",
                     .min = "-40",
                     .max = "215",
                     .identifier = "SPD",
                     .min2 = "1",
                     .max2 = "2",
                     .rate = "10",
                     .subRate = "100"}
                .Line(),
            ParamRow{.name = "Temp", .startBit = "12", .bitLength = "12"}.Line(),
            ParamRow{.name = "Torque",
                     .startBit = "0",
                     .bitLength = "24",
                     .isSigned = "YES",
                     .byteOrder = "MSB_FIRST"}
                .Line(),
            ParamRow{.name = "Ratio", .bitLength = "32", .isFloat = "YES", .rate = "0.1"}.Line(),
            ParamRow{.canId = "0x200",
                     .name = "Sel",
                     .muxId = "-",
                     .muxStartBit = "0",
                     .muxBitLength = "4"}
                .Line(),
            ParamRow{.name = "M1", .muxId = "01"}.Line(),
            ParamRow{.name = "M2", .muxId = "1x0x"}.Line(),
        }));
        ASSERT_FALSE(rig.Failed()) << ::testing::PrintToString(rig.Messages());
        ASSERT_EQ(rig.tables.m_arrMsgInfo.size(), 7u);
    }

    const STMsgInfo_t& Info(size_t i) const { return rig.tables.m_arrMsgInfo[i]; }

    LoaderRig rig;
};

TEST_F(ChannelRecords, ConversionAndParameterCallsCarryTheColumns) {
    const auto conversions = rig.host->CallsNamed("DefineConversion");
    ASSERT_EQ(conversions.size(), 7u);
    EXPECT_EQ(conversions[0].texts, (Strings{"Conv_UnSigned_0", "km/h", "%.1f"}));
    EXPECT_EQ(conversions[0].numbers, (Numbers{0, 0.1, -40, 0, 0, 1}));
    EXPECT_EQ(conversions[2].texts[0], "Conv_Signed_2");
    EXPECT_EQ(conversions[3].texts[0], "Conv_Float_3");

    const auto parameters = rig.host->CallsNamed("DefineParameter");
    ASSERT_EQ(parameters.size(), 7u);
    EXPECT_EQ(parameters[0].texts,
              (Strings{"SPD", "Conv_UnSigned_0", "Speed", "Vehicle speed", "%.1f", "SPD"}));
    EXPECT_EQ(parameters[0].numbers, (Numbers{HOST_UINT8, -40, 215, 0xFF, 0, 1, 2, 1}));
    EXPECT_EQ(parameters[0].lists[0], Strings{"Bus0x100"});
    EXPECT_EQ(parameters[1].numbers[0], HOST_UINT16);
    EXPECT_EQ(parameters[1].numbers[3], 0xFFFF);
    EXPECT_EQ(parameters[2].numbers[0], HOST_INT32);
    EXPECT_EQ(parameters[2].numbers[3], 0xFFFFFFFF);
    EXPECT_EQ(parameters[3].numbers[0], HOST_FLOAT);
    EXPECT_EQ(parameters[1].texts[0], "Temp") << "the name stands in for an empty identifier";
    EXPECT_EQ(parameters[6].lists[0], Strings{"Bus0x200"});
}

TEST_F(ChannelRecords, ChannelListUsesTheSubSamplePeriodWhenThereIsOne) {
    const auto lists = rig.host->CallsNamed("DeclareParameterList");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].numbers, Numbers{7});
    const auto& channels = lists[0].channels;
    ASSERT_EQ(channels.size(), 7u);
    for (uint32_t i = 0; i < channels.size(); ++i) {
        EXPECT_EQ(channels[i].channelId, i + 1);
        EXPECT_EQ(channels[i].kind, 2u);
        EXPECT_EQ(channels[i].reserved, 0u);
        EXPECT_EQ(channels[i].trailer, 0u);
    }
    EXPECT_EQ(channels[0].identifier, "SPD");
    EXPECT_EQ(channels[0].dataType, uint32_t{HOST_UINT8});
    EXPECT_EQ(channels[0].periodNs, 100'000'000u);
    EXPECT_EQ(channels[1].periodNs, 10'000'000u);
    EXPECT_EQ(channels[3].periodNs, 100'000u);
    EXPECT_EQ(channels[3].dataType, uint32_t{HOST_FLOAT});
}

TEST_F(ChannelRecords, ParameterListRecordsPlanTheDecoding) {
    EXPECT_EQ(Info(0).channelId, 1u);
    EXPECT_EQ(Info(0).period, 10'000'000);
    EXPECT_EQ(Info(0).subPeriod, 100'000'000);
    EXPECT_EQ(Info(0).startBit, 0);
    EXPECT_EQ(Info(0).bitMask, 0xFFu);
    EXPECT_EQ(Info(0).byteCount, 1);
    EXPECT_EQ(Info(0).valueKind, 1u);
    EXPECT_EQ(Info(0).lsbFirst, 1u);
    EXPECT_EQ(Info(0).muxCount, 1);
    EXPECT_EQ(Info(0).hasMux, 0u);

    EXPECT_EQ(Info(1).startBit, 11);  // 16 * (12 / 8) + 7 - 12
    EXPECT_EQ(Info(1).bitMask, 0x7FF800u);
    EXPECT_EQ(Info(1).byteCount, 2);

    EXPECT_EQ(Info(2).startBit, 40);
    EXPECT_EQ(Info(2).bitMask, 0xFFFFFF0000000000u);
    EXPECT_EQ(Info(2).byteCount, 3);
    EXPECT_EQ(Info(2).valueKind, 0u);
    EXPECT_EQ(Info(2).lsbFirst, 0u);

    EXPECT_EQ(Info(3).valueKind, 2u);
    EXPECT_EQ(Info(3).period, 100'000);
    EXPECT_EQ(Info(3).subPeriod, 0);

    // Frame 0x200: mux IDs 0 ("-"), 1 and the wildcard 1x0x (fixed bits 1000, mask 1010).
    for (size_t i = 4; i < 7; ++i) {
        EXPECT_EQ(Info(i).muxCount, 3) << i;
    }
    EXPECT_EQ(Info(4).hasMux, 0u);
    EXPECT_EQ(Info(4).muxValue, 0u);
    EXPECT_EQ(Info(5).hasMux, 1u);
    EXPECT_EQ(Info(5).muxValue, 1u);
    EXPECT_EQ(Info(5).hasMuxWildcard, 0u);
    EXPECT_EQ(Info(5).muxMask, 0u);
    EXPECT_EQ(Info(6).hasMux, 1u);
    EXPECT_EQ(Info(6).hasMuxWildcard, 1u);
    EXPECT_EQ(Info(6).muxValue, 1u);
    EXPECT_EQ(Info(6).muxMask, 0b1010u);
    EXPECT_EQ(Info(6).muxWildValue, 0b1000u);
    for (const STMsgInfo_t& info : rig.tables.m_arrMsgInfo) {
        EXPECT_EQ(info.lastPeriodTime, 0);
        EXPECT_EQ(info.lastSampleTime, 0);
    }
}

TEST(ChannelNumbering, TenthRowIsChannelTenWithConversionNine) {
    std::vector<std::string> lines = {HeaderRow(), ParamRow{.canId = "0x10", .name = "P1"}.Line()};
    for (int i = 2; i <= 10; ++i) {
        lines.push_back(
            ParamRow{.name = "P" + std::to_string(i), .isSigned = i == 10 ? "YES" : "NO"}.Line());
    }
    LoaderRig rig;
    rig.Load(Csv(lines));
    const auto parameters = rig.host->CallsNamed("DefineParameter");
    ASSERT_EQ(parameters.size(), 10u);
    EXPECT_EQ(parameters[9].texts[1], "Conv_Signed_9");
    EXPECT_EQ(rig.tables.m_arrMsgInfo[9].channelId, 10u);
}

// Every pointer the host keeps names the tables' own string, and that string is still
// there after the load (a replaced frame's rows included; AddressSanitizer watches).
TEST(IdentifierPointers, StayValidAndEqualToTheStoredStrings) {
    LoaderRig rig;
    rig.Load(
        Csv({HeaderRow(), ParamRow{.canId = "0x100", .name = "Old1", .identifier = "O1"}.Line(),
             ParamRow{.name = "Old2"}.Line(),
             ParamRow{.canId = "0x100", .name = "New1", .identifier = "N1"}.Line(),
             ParamRow{.name = "New2"}.Line()}));
    ASSERT_FALSE(rig.Failed()) << ::testing::PrintToString(rig.Messages());
    const Strings expected = {"O1", "Old2", "N1", "New2"};
    const auto parameters = rig.host->CallsNamed("DefineParameter");
    const auto channels = rig.host->CallsNamed("DeclareParameterList").at(0).channels;
    ASSERT_EQ(parameters.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        const char* pointer = static_cast<const char*>(parameters[i].pointers[0]);
        EXPECT_EQ(parameters[i].pointers[1], pointer);
        EXPECT_EQ(channels[i].identifierPointer, pointer);
        EXPECT_EQ(pointer, rig.tables.m_arrParamIdOfRow[i]);
        EXPECT_STREQ(pointer, expected[i].c_str());
    }
    const CStableStringList& current = **FindInBus(rig.tables.m_pMapParamIdInCanID, 0, 0x100);
    EXPECT_EQ(parameters[2].pointers[0], current[0].c_str());
    EXPECT_EQ(parameters[3].pointers[0], current[1].c_str());
}

// Two rows with one identifier are two channels; the log names both rows.
TEST(RepeatedIdentifiers, AreWarnedOfAndKeepTheirOwnChannels) {
    LoaderRig rig;
    rig.Load(Csv({HeaderRow(),
                  ParamRow{.canId = "0x100", .name = "CoolantTemp", .identifier = "T"}.Line(),
                  ParamRow{.name = "Other", .identifier = "U"}.Line(),
                  ParamRow{.name = "OilTemp", .identifier = "T"}.Line()}));
    ASSERT_FALSE(rig.Failed());
    EXPECT_EQ(rig.Messages(), (Strings{"WARNING: Identifier 'T' of line 4 (OilTemp) repeats "
                                       "line 2 (CoolantTemp); each keeps a channel of its own"}));
    const auto channels = rig.host->CallsNamed("DeclareParameterList").at(0).channels;
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[2].channelId, 3u);
}

struct RateMessageCase {
    const char* rate;
    const char* subRate;
    const char* message;  // empty: accepted
};

TEST(RateChecks, FailingRowIsNamedWithItsFrameIdentifier) {
    const RateMessageCase cases[] = {
        {"", "", "ERROR: Parameter 0x1a0:Speed rate is not defined"},
        {"-", "", "ERROR: Parameter 0x1a0:Speed rate is not defined"},
        {"0", "", "ERROR: Parameter 0x1a0:Speed rate cann't be 0"},
        {"x", "", "ERROR: Parameter 0x1a0:Speed rate cann't be 0"},
        {"1000.5", "",
         "ERROR: Parameter 0x1a0:Speed rate can't be more than 1000 msec, Maximum rate for "
         "periodic channel can be 1 Hz"},
        {"10", "5", "ERROR: Parameter 0x1a0:Speed sub sample rate is less than actual rate"},
        {"10", "25",
         "ERROR: Parameter 0x1a0:Speed sub sample rate is not the multiplication of parameter "
         "rate"},
        {"0.5", "3",
         "ERROR: Parameter 0x1a0:Speed sub sample rate is not the multiplication of parameter "
         "rate"},
        {"10", "1010", "ERROR: Parameter 0x1a0:Speed sub sample rate can't be more than 1000 msec"},
        {"-3", "", "ERROR: Parameter 0x1a0:Speed rate cann't be 0"},
        {"1e-30", "", "ERROR: Parameter 0x1a0:Speed rate cann't be 0"},
        {"1000", "", ""},
        {"10", "0.5", ""},
    };
    for (const RateMessageCase& c : cases) {
        SCOPED_TRACE(std::string("rate '") + c.rate + "' sub '" + c.subRate + "'");
        LoaderRig rig;
        rig.Load(Csv({HeaderRow(), ParamRow{.canId = "0x1A0", .name = "First"}.Line(),
                      ParamRow{.name = "Speed", .rate = c.rate, .subRate = c.subRate}.Line()}));
        EXPECT_EQ(rig.Failed(), *c.message != '\0');
        EXPECT_EQ(rig.Messages(), *c.message ? Strings{c.message} : Strings{});
    }
}

TEST(RateChecks, FailureOnTheFifthRowEndsTheLoadThere) {
    std::vector<std::string> lines = {HeaderRow(), ParamRow{.canId = "0x101", .name = "P1"}.Line()};
    for (int i = 2; i <= 6; ++i) {
        lines.push_back(
            ParamRow{.name = "P" + std::to_string(i), .rate = i == 5 ? "-" : "10"}.Line());
    }
    LoaderRig rig;
    rig.Load(Csv(lines));
    EXPECT_TRUE(rig.Failed());
    EXPECT_EQ(rig.Messages(), Strings{"ERROR: Parameter 0x101:P5 rate is not defined"});
    EXPECT_EQ(rig.host->Count("DefineConversion"), 5u);
    EXPECT_EQ(rig.host->Count("DefineParameter"), 5u);
    EXPECT_EQ(rig.host->Count("DeclareParameterList"), 0u);
    EXPECT_EQ(rig.host->Count("DefineTextConversion"), 0u);
    EXPECT_EQ(rig.host->Count("DefineEventParameter"), 0u);
    EXPECT_EQ(rig.host->Count("EndDefinitions"), 0u);
    EXPECT_EQ(rig.hooks.calls.size(), 2u) << "no lap trigger, statistics or start-up messages";
    EXPECT_EQ(rig.tables.m_arrMsgInfo.size(), 4u);
    EXPECT_EQ(rig.tables.m_pChannelInfo.size(), 6u) << "kept until the tables are released";
}

// A host that rewrites the parameter file while the groups are declared, between the
// passes that build the tables and the pass that defines the channels.
class RewritingHost : public testsupport::RecordingHost {
  public:
    RewritingHost(std::string path, std::string text)
        : m_path(std::move(path)), m_text(std::move(text)) {}

    int32_t DefineGroup(uint32_t hSession, const char* pszName, const char* pszDescription,
                        uint32_t nSubGroups, const char* const* ppszSubGroups) override {
        if (!m_text.empty()) {
            std::ofstream(m_path, std::ios::binary | std::ios::trunc) << m_text;
            m_text.clear();
        }
        return RecordingHost::DefineGroup(hSession, pszName, pszDescription, nSubGroups,
                                          ppszSubGroups);
    }

  private:
    std::string m_path;
    std::string m_text;
};

TEST(ChangedFile, RowsThatNoLongerMatchThePassesEndTheLoad) {
    const std::string original = Csv({HeaderRow(), ParamRow{.canId = "0x100", .name = "A"}.Line(),
                                      ParamRow{.name = "B"}.Line()});
    const std::string rewritten[] = {
        original + ParamRow{.name = "Extra"}.Line() + "\n",
        Csv({HeaderRow(), ParamRow{.canId = "0x100", .name = "A"}.Line()}),
        Csv({HeaderRow(), ParamRow{.canId = "0x100", .name = "A"}.Line(),
             ParamRow{.name = "Renamed"}.Line()}),
        Csv({HeaderRow(), ParamRow{.name = "A"}.Line(), ParamRow{.name = "B"}.Line()}),
        Csv({HeaderRow(), ParamRow{.canId = "0x100", .name = "A"}.Line(),
             ParamRow{.canId = "0x100", .name = "B"}.Line()}),
        Csv({HeaderRow(), ParamRow{.canId = "0x100", .name = "A"}.Line(), BusRow("X"),
             ParamRow{.name = "B"}.Line()}),
    };
    for (const std::string& text : rewritten) {
        SCOPED_TRACE(text);
        LoaderRig rig([&text](const std::string& csvPath) {
            return std::make_unique<RewritingHost>(csvPath, text);
        });
        rig.Load(original);
        EXPECT_TRUE(rig.Failed());
        EXPECT_EQ(rig.Messages(), Strings{"ERROR: CAN csv file changed while it was being read"});
        EXPECT_EQ(rig.host->Count("DeclareParameterList"), 0u);
    }
}

}  // namespace
