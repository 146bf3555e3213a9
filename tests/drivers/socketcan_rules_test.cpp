// The SocketCAN driver libraries' rules without a kernel CAN stack: bit timing, record
// conversion, the interface configuration, and the channel's statuses and messages over a
// scripted kernel.
#include <gtest/gtest.h>
#include <linux/can/error.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "socketcan/bit_timing.h"
#include "socketcan/frame_conversion.h"
#include "socketcan/socketcan_channel.h"
#include "socketcan/socketcan_config.h"
#include "temp_dir.h"

namespace cansim::socketcan {
namespace {

TEST(SocketCanBitTiming, TheCodesOfTheBitRateTableGiveTheirRates) {
    const std::pair<uint16_t, uint32_t> cases[] = {
        {0x0014, 1000000}, {0x001C, 500000}, {0x011C, 250000}, {0x031C, 125000}, {0x432F, 100000},
        {0x472F, 50000},   {0x532F, 20000},  {0x672F, 10000},  {0x7F7F, 5000},
    };
    for (const auto& [code, rate] : cases) {
        EXPECT_EQ(bitRateOfBtr(code), rate) << std::hex << code;
    }
}

can_frame frameOf(canid_t id, std::initializer_list<uint8_t> data) {
    can_frame frame{};
    frame.can_id = id;
    frame.len = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), frame.data);
    return frame;
}

TEST(SocketCanConversion, IdentifiersAndFlagsAsThePcanRecordHasThem) {
    const pcanabi::Msg extended = toPcanMsg(frameOf(0x18FF0001u | CAN_EFF_FLAG, {1, 2, 3}));
    EXPECT_EQ(extended.id, 0x18FF0001u);
    EXPECT_EQ(extended.msgType, 0x02);
    EXPECT_EQ(extended.len, 3);
    EXPECT_EQ(extended.data[2], 3);

    const pcanabi::Msg remote = toPcanMsg(frameOf(0x123u | CAN_RTR_FLAG, {}));
    EXPECT_EQ(remote.id, 0x123u);
    EXPECT_EQ(remote.msgType, 0x01);

    const pcanabi::Msg back{0x1ABCDEFu, 0x03, 2, {9, 8}};
    const auto frame = toCanFrame(back);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->can_id, 0x1ABCDEFu | CAN_EFF_FLAG | CAN_RTR_FLAG);
    EXPECT_EQ(frame->len, 2);

    const pcanabi::Msg refused[] = {
        {0x100, 0, 9, {}},       // longer than 8
        {0x100, 0x04, 1, {}},    // unknown type bit
        {0x800, 0, 1, {}},       // too wide for a standard identifier
        {0x20000000, 2, 1, {}},  // too wide for an extended one
    };
    for (const pcanabi::Msg& msg : refused) {
        EXPECT_FALSE(toCanFrame(msg)) << std::hex << msg.id;
    }
}

TEST(SocketCanConversion, ErrorFramesBecomeTheErrorCodesOfStatusRecords) {
    const struct {
        canid_t id;
        uint8_t controller;  // data byte 1
        std::optional<uint8_t> code;
    } cases[] = {
        {CAN_ERR_BUSOFF, 0, pcanabi::kBusOff},
        {CAN_ERR_BUSOFF | CAN_ERR_CRTL, CAN_ERR_CRTL_RX_WARNING, pcanabi::kBusOff},
        {CAN_ERR_CRTL, CAN_ERR_CRTL_TX_PASSIVE | CAN_ERR_CRTL_TX_WARNING, pcanabi::kBusHeavy},
        {CAN_ERR_CRTL, CAN_ERR_CRTL_RX_PASSIVE, pcanabi::kBusHeavy},
        {CAN_ERR_CRTL, CAN_ERR_CRTL_RX_WARNING, pcanabi::kBusLight},
        {CAN_ERR_CRTL, CAN_ERR_CRTL_TX_WARNING | CAN_ERR_CRTL_RX_OVERFLOW, pcanabi::kBusLight},
        {CAN_ERR_CRTL, CAN_ERR_CRTL_RX_OVERFLOW, pcanabi::kOverrun},
        {CAN_ERR_CRTL, CAN_ERR_CRTL_ACTIVE, std::nullopt},
        {CAN_ERR_PROT | CAN_ERR_ACK, 0, std::nullopt},
        {CAN_ERR_RESTARTED, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.controller));
        EXPECT_EQ(statusOfErrorFrame(frameOf(CAN_ERR_FLAG | c.id, {0, c.controller, 0, 0, 0, 0})),
                  c.code);
    }
}

TEST(SocketCanConversion, KernelStampsMoveToTheMonotonicClock) {
    EXPECT_EQ(monotonicNs(1'700'000'005'000'000'000, 1'700'000'000'000'000'000), 5'000'000'000u);
    EXPECT_EQ(monotonicNs(100, 200), 0u);  // before the monotonic origin: clamped
    EXPECT_EQ(monotonicNs(INT64_MAX, INT64_MIN), UINT64_MAX);
}

TEST(SocketCanConfig, DefaultsSectionsAndRefusedFiles) {
    testsupport::TempDir dir;
    EXPECT_EQ(interfaceFor("Pcan_pcc", false, "").interfaceName, "can0");
    EXPECT_EQ(interfaceFor("Pcan_2pcc", true, "").interfaceName, "can1");

    const std::string good = dir.write("good.ini", "[Pcan_2pci]\ninterface = vcan7\n");
    EXPECT_EQ(interfaceFor("Pcan_2pci", true, good).interfaceName, "vcan7");
    EXPECT_EQ(interfaceFor("Pcan_pci", false, good).interfaceName, "can0");

    const std::string fifo = dir.file("fifo.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> refused[] = {
        {dir.write("routing.ini", "map.can0 = 0\n"), "only [<library>] sections"},
        {dir.write("bad.ini", "[Pcan_pcc]\nbitrate = 5\n"), "line 2"},
        {dir.file("missing.ini"), "No such file or directory"},
        // Neither waits for a writer nor reads a folder.
        {fifo, "it is a FIFO, not a regular file"},
        {dir.path(), "it is a folder, not a file"},
    };
    for (const auto& [path, message] : refused) {
        const InterfaceChoice choice = interfaceFor("Pcan_pcc", false, path);
        EXPECT_NE(choice.error.find(message), std::string::npos) << path << ": " << choice.error;
    }
}

// A kernel whose answers a test scripts.
class ScriptedKernel final : public CanSystem {
  public:
    int linkError = 0;
    LinkInfo link{"can0", 4, true, true, 500000, "ERROR-ACTIVE"};
    int setRateError = 0;
    std::vector<uint32_t> ratesSet;
    int socketError = 0;
    std::deque<ReceivedFrame> queue;
    std::vector<can_frame> sent;
    int sendError = 0;
    int closes = 0;

    int queryLink(const std::string&, LinkInfo& out) override {
        out = link;
        return linkError;
    }
    int setBitRate(const std::string&, uint32_t rate, bool) override {
        if (setRateError == 0) {
            ratesSet.push_back(rate);
        }
        return setRateError;
    }
    int openSocket(unsigned, int& fd) override {
        fd = socketError == 0 ? 7 : -1;
        return socketError;
    }
    int receive(int, ReceivedFrame& out) override {
        if (queue.empty()) {
            return EAGAIN;
        }
        out = queue.front();
        queue.pop_front();
        return 0;
    }
    int send(int, const can_frame& frame) override {
        sent.push_back(frame);
        return sendError;
    }
    void closeSocket(int) override { ++closes; }
    int64_t realtimeMinusMonotonicNs() override { return 1'000'000'000'000; }
    std::vector<std::string> canInterfaces() override { return {link.name}; }
};

std::string readAll(std::FILE* file) {
    std::string text(4096, '\0');
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    return text;
}

class SocketCanChannelTest : public ::testing::Test {
  protected:
    SocketCanChannelTest() : m_errors(std::tmpfile()) {
        auto kernel = std::make_unique<ScriptedKernel>();
        m_kernel = kernel.get();
        m_channel =
            std::make_unique<SocketCanChannel>(std::move(kernel), "Pcan_pcc", "can0", "", m_errors);
    }
    ~SocketCanChannelTest() override {
        m_channel.reset();
        std::fclose(m_errors);
    }
    std::string errors() { return readAll(m_errors); }
    void queue(const can_frame& frame, int64_t stampNs, bool fd = false) {
        ReceivedFrame received;
        std::memcpy(&received.frame, &frame, sizeof frame);
        received.fd = fd;
        received.stampNs = stampNs;
        received.hasStamp = true;
        m_kernel->queue.push_back(received);
    }

    std::FILE* m_errors;
    ScriptedKernel* m_kernel;
    std::unique_ptr<SocketCanChannel> m_channel;
};

TEST(SocketCanChannelInit, InterfacesThatCannotServeFailWithAStatusAndOneLine) {
    struct Case {
        const char* what;
        void (*arrange)(ScriptedKernel&);
        pcanabi::Status status;
        const char* line;
    };
    const Case cases[] = {
        {"missing", [](ScriptedKernel& k) { k.linkError = ENODEV; }, pcanabi::kIllHw,
         "cds-socketcan: Pcan_pcc: interface can0 does not exist"},
        {"down", [](ScriptedKernel& k) { k.link.up = false; }, pcanabi::kIllHw,
         "interface can0 is down (bring it up: ip link set can0 up)"},
        {"not CAN", [](ScriptedKernel& k) { k.link.isCan = false; }, pcanabi::kIllHw,
         "can0 is not a CAN interface"},
        {"no CAN in kernel", [](ScriptedKernel& k) { k.socketError = EAFNOSUPPORT; },
         pcanabi::kNoVxd, "modprobe can-raw"},
        {"refused", [](ScriptedKernel& k) { k.socketError = EPERM; }, pcanabi::kResource,
         "cannot open a CAN socket on can0: Operation not permitted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto kernel = std::make_unique<ScriptedKernel>();
        c.arrange(*kernel);
        std::FILE* errors = std::tmpfile();
        SocketCanChannel channel(std::move(kernel), "Pcan_pcc", "can0", "", errors);
        EXPECT_EQ(channel.init(0x001C, 0), c.status);
        const std::string text = readAll(errors);
        std::fclose(errors);
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        pcanabi::Msg msg{};
        EXPECT_EQ(channel.read(&msg, nullptr), pcanabi::kIllHw);
    }
}

TEST_F(SocketCanChannelTest, TheBitRateIsSetWhenAllowedAndReportedWhenNot) {
    ASSERT_EQ(m_channel->init(0x011C, 0), pcanabi::kOk);
    EXPECT_EQ(m_kernel->ratesSet, std::vector<uint32_t>{250000});
    EXPECT_NE(errors().find("set can0 to 250000 bit/s (it ran at 500000 bit/s)"),
              std::string::npos);

    m_kernel->setRateError = EPERM;
    ASSERT_EQ(m_channel->init(0x0014, 0), pcanabi::kOk);
    EXPECT_NE(errors().find("cannot set can0 to 1000000 bit/s (Operation not permitted); it "
                            "stays at 500000 bit/s"),
              std::string::npos)
        << errors();

    m_kernel->link.bitRate.reset();  // virtual: nothing to set or say
    const std::string before = errors();
    ASSERT_EQ(m_channel->init(0x0014, 0), pcanabi::kOk);
    EXPECT_EQ(errors(), before);
}

TEST_F(SocketCanChannelTest, ReadsFramesWithMonotonicStampsSkippingFdAndMappingErrors) {
    ASSERT_EQ(m_channel->init(0x001C, 0), pcanabi::kOk);
    pcanabi::Msg msg{};
    pcanabi::Timestamp stamp{};
    EXPECT_EQ(m_channel->read(&msg, &stamp), pcanabi::kQRcvEmpty);

    queue(frameOf(0x7FF, {1}), 0, true);  // CAN FD: counted, skipped
    // Realtime runs 1000 s ahead; monotonic (2^32 + 1) ms + 500 us: past one millisecond wrap.
    queue(frameOf(0x123, {0xAA, 0xBB}), 1'000'000'000'000 + 4'294'967'297'500'000);
    ASSERT_EQ(m_channel->read(&msg, &stamp), pcanabi::kOk);
    EXPECT_EQ(msg.id, 0x123u);
    EXPECT_EQ(msg.len, 2);
    EXPECT_EQ(stamp.millisOverflow, 1);
    EXPECT_EQ(stamp.millis, 1u);
    EXPECT_EQ(stamp.micros, 500);
    EXPECT_EQ(m_channel->fdFramesSkipped(), 1u);

    // An error frame is read as a status record (with its stamp); one that reports no
    // state the records know is skipped.
    queue(frameOf(CAN_ERR_FLAG | CAN_ERR_PROT, {0, 0, 0x08, 0, 0, 0, 0, 0}), 0);
    queue(frameOf(CAN_ERR_FLAG | CAN_ERR_BUSOFF, {0, 0, 0, 0, 0, 0, 0, 0}),
          1'000'000'000'000 + 2'000'000);
    ASSERT_EQ(m_channel->read(&msg, &stamp), pcanabi::kOk);
    EXPECT_EQ(msg.msgType, pcanabi::kMsgTypeStatus);
    EXPECT_EQ(msg.data[pcanabi::kStatusCodeByte], pcanabi::kBusOff);
    EXPECT_EQ(stamp.millis, 2u);
    EXPECT_EQ(m_channel->read(&msg, nullptr), pcanabi::kQRcvEmpty);
}

TEST_F(SocketCanChannelTest, WriteResetAndClose) {
    const pcanabi::Msg out{0x600, 0, 2, {1, 0x10}};
    EXPECT_EQ(m_channel->write(&out), pcanabi::kIllHw);  // before Init
    ASSERT_EQ(m_channel->init(0x001C, 1), pcanabi::kOk);
    EXPECT_EQ(m_channel->init(0x001C, 2), pcanabi::kParmVal);
    EXPECT_EQ(m_channel->write(&out), pcanabi::kOk);
    ASSERT_EQ(m_kernel->sent.size(), 1u);
    EXPECT_EQ(m_kernel->sent[0].can_id, 0x600u);
    m_kernel->sendError = ENOBUFS;
    EXPECT_EQ(m_channel->write(&out), pcanabi::kQXmtFull);
    const pcanabi::Msg tooLong{0x600, 0, 9, {}};
    EXPECT_EQ(m_channel->write(&tooLong), pcanabi::kParmVal);
    EXPECT_EQ(m_channel->write(nullptr), pcanabi::kParmVal);

    queue(frameOf(0x1, {}), 0);
    queue(frameOf(0x2, {}), 0);
    EXPECT_EQ(m_channel->resetClient(), pcanabi::kOk);
    EXPECT_TRUE(m_kernel->queue.empty());

    const int closesBefore = m_kernel->closes;
    EXPECT_EQ(m_channel->close(), pcanabi::kOk);
    EXPECT_EQ(m_kernel->closes, closesBefore + 1);
    pcanabi::Msg msg{};
    EXPECT_EQ(m_channel->read(&msg, nullptr), pcanabi::kIllHw);
}

TEST(SocketCanChannelInit, AnUnusableConfigurationFailsEveryInitAndSaysWhy) {
    std::FILE* errors = std::tmpfile();
    SocketCanChannel channel(std::make_unique<ScriptedKernel>(), "Pcan_pcc", "can0",
                             "x.ini: line 2: unknown key", errors);
    EXPECT_EQ(channel.init(0x001C, 0), pcanabi::kIllHw);
    EXPECT_EQ(channel.init(0x001C, 0), pcanabi::kIllHw);
    EXPECT_NE(readAll(errors).find("cds-socketcan: Pcan_pcc: x.ini: line 2"), std::string::npos);
    std::fclose(errors);
}

}  // namespace
}  // namespace cansim::socketcan
