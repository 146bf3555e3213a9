// The loader's sequence: hooks and host calls in order, the early failures, the group
// tree, the Event channel and the handler for failures of the file and string services.
#include <gtest/gtest.h>

#include "loader_rig.h"
#include "log/diagnostic_log.h"
#include "param_csv.h"
#include "params/group_definitions.h"
#include "platform/framework_exception.h"
#include "platform/text_file.h"

namespace {

using paramtest::BusRow;
using paramtest::Csv;
using paramtest::HeaderRow;
using paramtest::LoaderRig;
using paramtest::ParamRow;
using paramtest::UnitRow;
using Strings = std::vector<std::string>;

std::string TwoFrameFile() {
    return Csv({HeaderRow(), ParamRow{.canId = "0x100", .name = "A"}.Line(),
                ParamRow{.name = "B"}.Line(), ParamRow{.canId = "0x200", .name = "C"}.Line()});
}

TEST(ParameterLoader, RunsItsStepsInOrder) {
    LoaderRig rig;
    rig.shared.bArmingCheck.store(1);
    rig.Load(TwoFrameFile());
    EXPECT_EQ(rig.Sequence(), (Strings{"ValidateAndLoadAdapter",
                                       "ResetFrameProcessingState",
                                       "DefineGroup",
                                       "DefineGroup",
                                       "DefineGroup",
                                       "DefineGroup",
                                       "DefineGroup",
                                       "DefineConversion",
                                       "DefineParameter",
                                       "DefineConversion",
                                       "DefineParameter",
                                       "DefineConversion",
                                       "DefineParameter",
                                       "DeclareParameterList",
                                       "DefineTextConversion",
                                       "DefineEventParameter",
                                       "ConfigureLapTrigger",
                                       "DefineStatisticsChannels",
                                       "RunStartupChecksAndMessages",
                                       "EndDefinitions"}));
    EXPECT_FALSE(rig.Failed());
    EXPECT_EQ(rig.shared.nAcqState.load(), ACQ_PARAMETER_LOAD_DUE);
    EXPECT_EQ(rig.shared.bArmingCheck.load(), 0);
    for (const testsupport::HostCall& call : rig.host->Calls()) {
        EXPECT_EQ(call.session, LoaderRig::kSession) << call.op;
    }
    EXPECT_TRUE(rig.Messages().empty());
    EXPECT_EQ(rig.tables.m_arrMsgInfo.size(), 3u);
    EXPECT_TRUE(rig.tables.m_pChannelInfo.empty()) << "freed after DeclareParameterList";
}

TEST(ParameterLoader, FailedSettingsCheckEndsTheLoadAtOnce) {
    LoaderRig rig;
    rig.hooks.validateResult = false;
    rig.Load(TwoFrameFile());
    EXPECT_EQ(rig.Sequence(), Strings{"ValidateAndLoadAdapter"});
    EXPECT_EQ(rig.shared.nAcqState.load(), ACQ_PARAMETER_LOAD_DUE) << "the check marks itself";
}

TEST(ParameterLoader, UnopenableFileIsLoggedAndMarksFailure) {
    for (const bool armed : {false, true}) {
        LoaderRig rig;
        rig.shared.bArmed.store(armed ? 1 : 0);
        const std::string path = rig.dir.file("missing.csv");
        rig.settings.SetParameterFilePath(path);
        rig.Run();
        EXPECT_EQ(rig.Messages(), Strings{"Unable to open CAN csv file: '" + path + "'"});
        EXPECT_EQ(rig.shared.nAcqState.load(), armed ? ACQ_IDLE : ACQ_STOP_DUE);
        EXPECT_EQ(rig.Sequence(), (Strings{"ValidateAndLoadAdapter", "ResetFrameProcessingState"}));
    }
}

// A stop requested from another thread ends the reading of the file, whatever its size.
TEST(ParameterLoader, StopRequestEndsTheReadingWithALine) {
    LoaderRig rig;
    rig.shared.pStopRequest->set();
    rig.Load(TwoFrameFile());
    EXPECT_TRUE(rig.Failed());
    EXPECT_EQ(rig.Messages(), Strings{"Error : Stopped reading the file \"" + rig.CsvPath() +
                                      "\": a stop was requested"});
    EXPECT_EQ(rig.host->Count("EndDefinitions"), 0u);
}

// A large file tells how far each of the three passes has come.
TEST(ParameterLoader, LargeFileReportsItsProgress) {
    LoaderRig rig;
    std::string csv = TwoFrameFile();
    const std::string filler(100, ' ');
    while (csv.size() < platform::TextFileReader::kProgressMinimumBytes) {
        csv += filler + "\n";
    }
    rig.Load(csv);
    Strings progress;
    for (const std::string& line : rig.Messages()) {
        if (line.rfind("Reading CAN csv file", 0) == 0) {
            progress.push_back(line);
        }
    }
    ASSERT_EQ(progress.size(), 30u);
    EXPECT_EQ(progress.front(), "Reading CAN csv file, pass 1: 10% done");
    EXPECT_EQ(progress.back(), "Reading CAN csv file, pass 3: 100% done");
}

TEST(ParameterLoader, FileWithoutParametersFailsAndReleasesTheTables) {
    const std::string files[] = {
        "",
        Csv({BusRow("A"), ParamRow{.canId = "0x100", .name = "NoHeader"}.Line()}),
        Csv({BusRow("A"), HeaderRow()}),
    };
    for (const std::string& csv : files) {
        SCOPED_TRACE(csv);
        LoaderRig rig;
        rig.shared.pExitEvent = std::make_shared<platform::Event>(true, false);
        rig.Load(csv);
        EXPECT_TRUE(rig.Failed());
        EXPECT_TRUE(rig.Messages().empty());
        EXPECT_TRUE(rig.host->Calls().empty());
        EXPECT_TRUE(rig.tables.m_pMapParamNamesInCanID.empty());
        EXPECT_EQ(rig.shared.pExitEvent, nullptr) << "releasing the tables ends the exit event";
        EXPECT_FALSE(rig.tables.m_arrBusNames.empty()) << "the lists stay until the next load";
    }
}

TEST(ParameterLoader, ParseFailureReleasesTheTables) {
    LoaderRig rig;
    rig.Load(Csv({HeaderRow(), ParamRow{.canId = "0x100", .name = "Early"}.Line(), BusRow("A")}));
    EXPECT_TRUE(rig.Failed());
    EXPECT_EQ(rig.Messages(), Strings{"ERROR: Bus tag = 2; Available Bus information = 1 bus"});
    EXPECT_TRUE(rig.tables.m_pMapMuxIdCount.empty());
    EXPECT_TRUE(rig.tables.m_arrParamIdOfRow.empty());
    EXPECT_TRUE(rig.host->Calls().empty());
}

struct Group {
    std::string name;
    std::string description;
    Strings subGroups;
    bool operator==(const Group&) const = default;
};

std::vector<Group> Groups(const testsupport::RecordingHost& host) {
    std::vector<Group> groups;
    for (const testsupport::HostCall& call : host.CallsNamed("DefineGroup")) {
        groups.push_back({call.texts[0], call.texts[1], call.lists[0]});
        EXPECT_EQ(call.numbers[0], double(call.lists[0].size())) << call.texts[0];
    }
    return groups;
}

void PrintTo(const Group& group, std::ostream* out) {
    *out << group.name << "(" << group.description << ")"
         << ::testing::PrintToString(group.subGroups);
}

TEST(ParameterLoader, DeclaresGroupsFromTheLeavesToTheRoot) {
    LoaderRig rig;
    rig.Load(Csv({HeaderRow(), BusRow("A"), ParamRow{.canId = "0x100", .name = "A1"}.Line(),
                  ParamRow{.canId = "0x200", .name = "A2"}.Line(), BusRow("B"),
                  ParamRow{.canId = "0x100", .name = "B1"}.Line()}));
    ASSERT_FALSE(rig.Failed()) << ::testing::PrintToString(rig.Messages());
    EXPECT_EQ(Groups(*rig.host), (std::vector<Group>{
                                     {"A0x100", "0x100", {}},
                                     {"A0x200", "0x200", {}},
                                     {"A", "A", {"A0x100", "A0x200"}},
                                     {"B0x100", "0x100", {}},
                                     {"B", "B", {"B0x100"}},
                                     {"TAG", "TAG", {"A", "B"}},
                                     {"CAN Parameters", "CAN Parameters", {"TAG"}},
                                 }));
    // The host keeps the group-name pointers: they are the tables' own strings.
    const auto calls = rig.host->CallsNamed("DefineGroup");
    EXPECT_EQ(calls[0].pointers[0], rig.tables.m_ppszGroupID[0]);
    EXPECT_EQ(calls[2].pointers[1], rig.tables.m_ppszGroupID[0]);
    EXPECT_EQ(calls[2].pointers[2], rig.tables.m_ppszGroupID[1]);
    EXPECT_EQ(calls[5].pointers[1], rig.tables.m_arrBusNames[0].c_str());
    EXPECT_EQ(calls[6].pointers[1], rig.tables.m_strUnit.c_str());
    const auto parameters = rig.host->CallsNamed("DefineParameter");
    ASSERT_EQ(parameters.size(), 3u);
    EXPECT_EQ(parameters[2].pointers[2], rig.tables.m_ppszGroupID[2]);
    EXPECT_EQ(parameters[2].lists[0], Strings{"B0x100"});
}

// A bus section without frame rows must not hand its frames' groups to the next bus.
TEST(ParameterLoader, BusWithoutFramesKeepsTheOtherBusesGroupsRight) {
    LoaderRig rig;
    rig.Load(Csv({UnitRow("km"), HeaderRow(), BusRow("A"),
                  ParamRow{.canId = "0x100", .name = "A1"}.Line(), BusRow("B"), BusRow("C"),
                  ParamRow{.canId = "0x300", .name = "C1"}.Line()}));
    ASSERT_FALSE(rig.Failed()) << ::testing::PrintToString(rig.Messages());
    EXPECT_EQ(Groups(*rig.host), (std::vector<Group>{
                                     {"A0x100", "0x100", {}},
                                     {"A", "A", {"A0x100"}},
                                     {"C0x300", "0x300", {}},
                                     {"C", "C", {"C0x300"}},
                                     {"km", "km", {"A", "B", "C"}},
                                     {"CAN Parameters", "CAN Parameters", {"km"}},
                                 }));
}

TEST(DefineGroups, RefusesFrameRunsThatDoNotFitTheBusesOrFrames) {
    struct Case {
        std::vector<uint32_t> counts;
        std::vector<int32_t> runBuses;
    };
    const Case cases[] = {
        {{1, 1}, {0, 1}},  // a second run for a bus the file does not name
        {{3}, {0}},        // more frames than frame rows
        {{1, 1}, {0}},     // a run without its bus
        {{1}, {-1}},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        CTDiagnosticLog log(dir.file("log.txt"));
        testsupport::RecordingHost host;
        CTParameterTables tables;
        tables.m_arrBusNames = {"A"};
        tables.m_arrCanIdTexts = {"0x1", "0x2"};
        tables.m_arrMsgCountPerBus = c.counts;
        tables.m_arrMsgRunBusIndex = c.runBuses;
        tables.m_strUnit = "TAG";
        EXPECT_FALSE(DefineGroups(tables, host, 1, log));
        EXPECT_EQ(paramtest::LogMessages(dir.file("log.txt")),
                  Strings{"ERROR: CAN frame groups do not match the buses of the csv file"});
    }
}

TEST(ParameterLoader, DefinesTheEventChannel) {
    LoaderRig rig;
    rig.Load(TwoFrameFile());
    const auto conversions = rig.host->CallsNamed("DefineTextConversion");
    ASSERT_EQ(conversions.size(), 1u);
    EXPECT_EQ(conversions[0].texts, (Strings{"Event", "", "%s", ""}));
    EXPECT_EQ(conversions[0].numbers,
              (std::vector<double>{12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(
        conversions[0].lists[0],
        (Strings{"", "Error: Closing the PCAN hardware", "Overrun on vector card",
                 "Error: PCAN card is not working", "Error: Unable to read the data from PCAN card",
                 "Error : PCAN controller went to Bus-Off", "Extended CAN message ID appears",
                 "Dropped packet with wrong time stamp", "Error: Unknown data type found",
                 "Error: Too much data to process, removed above 10000 buffer data",
                 "Error: Unable to read the data from vector card",
                 "Error : Vector controller went to Bus-Off"}));
    const auto events = rig.host->CallsNamed("DefineEventParameter");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].texts, (Strings{"Event", "Event", "Event", "Event"}));
    EXPECT_EQ(events[0].numbers, (std::vector<double>{0, 1}));
}

// A host whose conversion call fails the way the framework's services fail.
class ThrowingHost : public testsupport::RecordingHost {
  public:
    int32_t DefineConversion(uint32_t, const char*, const char*, const char*, double, double,
                             double, double, double, double) override {
        throw platform::FrameworkException(std::string(150, 'a') + std::string(150, 'b'));
    }
};

TEST(ParameterLoader, ServiceFailureIsLoggedAndTheHandOverStillRuns) {
    LoaderRig rig([](const std::string&) { return std::make_unique<ThrowingHost>(); });
    rig.Load(TwoFrameFile());
    EXPECT_TRUE(rig.Failed());
    EXPECT_EQ(rig.Messages(), Strings{"Error : " + std::string(150, 'a') + std::string(104, 'b')});
    const Strings sequence = rig.Sequence();
    const Strings tail(sequence.end() - 4, sequence.end());
    EXPECT_EQ(tail, (Strings{"ConfigureLapTrigger", "DefineStatisticsChannels",
                             "RunStartupChecksAndMessages", "EndDefinitions"}));
    EXPECT_EQ(rig.host->Count("DeclareParameterList"), 0u);
    EXPECT_EQ(rig.host->Count("DefineTextConversion"), 0u);
}

TEST(ParameterLoader, WithoutAHostInterfaceFailsInsteadOfCrashing) {
    LoaderRig rig;
    rig.link.pHost.store(nullptr);
    rig.Load(TwoFrameFile());
    EXPECT_TRUE(rig.Failed());
    EXPECT_EQ(rig.Messages(), Strings{"ERROR: No host interface to define the CAN parameters"});
}

TEST(ParameterLoader, SecondLoadStartsFromEmptyTables) {
    LoaderRig rig;
    rig.Load(TwoFrameFile());
    rig.host->Clear();
    rig.Run();
    ASSERT_FALSE(rig.Failed());
    EXPECT_EQ(rig.tables.m_arrMsgInfo.size(), 3u);
    EXPECT_EQ(rig.tables.m_arrGroupIDs.size(), 2u);
    EXPECT_EQ(rig.tables.m_arrCanIdTexts.size(), 2u);
    EXPECT_EQ(rig.tables.m_nParamCount, 3u);
    EXPECT_EQ(rig.host->Count("DefineParameter"), 3u);
}

}  // namespace
