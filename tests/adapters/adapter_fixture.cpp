// The adapter test fixture and the simulated-driver handle.
#include "adapter_fixture.h"

#include <chrono>
#include <ctime>
#include <stdexcept>

#include "processing/receive_queue.h"

namespace adaptertest {

SimDriver::SimDriver(const std::string& vendorFileName)
    : m_library(platform::DynamicLibrary::load(vendorFileName)) {
    if (!m_library || !m_control.bind([&](const char* name) { return m_library->symbol(name); })) {
        throw std::runtime_error("simulated driver not usable: " + vendorFileName + " " +
                                 platform::DynamicLibrary::lastLoadError());
    }
    m_control.reset();
}

std::vector<CansimCall> SimDriver::Calls(const std::string& function) const {
    std::vector<CansimCall> all(m_control.calls(nullptr, 0));
    all.resize(m_control.calls(all.data(), static_cast<uint32_t>(all.size())));
    std::vector<CansimCall> matching;
    for (const CansimCall& call : all) {
        if (function == call.function) {
            matching.push_back(call);
        }
    }
    return matching;
}

std::vector<CansimTransmit> SimDriver::Transmitted() const {
    std::vector<CansimTransmit> frames(m_control.transmitted(nullptr, 0));
    frames.resize(m_control.transmitted(frames.data(), static_cast<uint32_t>(frames.size())));
    return frames;
}

void SimDriver::Push(uint32_t channel, uint32_t id, std::vector<uint8_t> data, uint8_t flags,
                     uint64_t driverTime) const {
    CansimFrame frame{};
    frame.channel = channel;
    frame.id = id;
    frame.dlc = static_cast<uint8_t>(data.size());
    frame.flags = flags;
    std::copy(data.begin(), data.end(), frame.data);
    frame.timeMode = CANSIM_TIME_DRIVER;
    frame.time = driverTime;
    if (m_control.push_frame(&frame) != CANSIM_OK) {
        throw std::runtime_error("the simulated driver took no frame");
    }
}

bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 20000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

RunningWorker::RunningWorker(std::shared_ptr<IWorker> worker)
    : m_thread([this, worker] {
          m_exitCode.store(worker->Run());
          m_finished.store(true);
      }) {}

RunningWorker::~RunningWorker() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

uint32_t RunningWorker::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_exitCode.load();
}

AdapterTest::AdapterTest()
    : m_profile("CDS_PROFILE", m_dir.file("profile.ini").c_str()),
      m_pLog(std::make_shared<CTDiagnosticLog>(m_dir.file("log.txt"))) {}

void AdapterTest::Configure(const Settings& settings) {
    const std::string parameterFile = m_dir.write("parameters.csv", "Bus,A\nBus,B\nBus,C\n");
    std::string profile = "[CANDataSource]\nCSV File Path=" + parameterFile + "\n";
    if (!settings.startupPath.empty()) {
        profile += "CAN MSG CSV File=" + settings.startupPath + "\n";
    } else if (!settings.startupFile.empty()) {
        profile += "CAN MSG CSV File=" + m_dir.write("startup.csv", settings.startupFile) + "\n";
    }
    profile += "CAN 1 Frequency=" + std::to_string(settings.ch1BitRate) + "\n" +
               "CAN 2 Frequency=" + std::to_string(settings.ch2BitRate) + "\n" +
               "Time Out Interval=" + std::to_string(settings.timeOutMs) + "\n" +
               "CAN Ch1 Sel=" + std::to_string(settings.ch1Bus) + "\n" +
               "CAN Ch2 Sel=" + std::to_string(settings.ch2Bus) + "\n" +
               "Card Sel=" + std::to_string(settings.cardFamily) + "\n" +
               "Lib Sel=" + std::to_string(settings.cardType) + "\n";
    m_dir.write("profile.ini", profile);
    m_settings = CTCanSettings();
    m_settings.LoadSettings();
    m_pManager = std::make_unique<CTAdapterManager>(m_settings, m_pState, m_pQueue, m_pLog);
}

std::vector<std::string> AdapterTest::LogLines() const {
    // Every line is "\r\n", a fixed-width time stamp with one blank, then the message.
    const size_t stampWidth = CTDiagnosticLog::FormatLine(std::tm{}, 0, "").size() - 2;
    const std::string content = testsupport::ReadFile(m_pLog->Path());
    std::vector<std::string> lines;
    size_t start = content.find("\r\n");
    while (start != std::string::npos) {
        const size_t next = content.find("\r\n", start + 2);
        const std::string line = content.substr(
            start + 2, next == std::string::npos ? std::string::npos : next - start - 2);
        lines.push_back(line.size() >= stampWidth ? line.substr(stampWidth) : line);
        start = next;
    }
    return lines;
}

size_t AdapterTest::CountLine(const std::string& line) const {
    const std::vector<std::string> lines = LogLines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

void AdapterTest::PrepareThreadStart() {
    m_pState->pExitEvent = std::make_shared<platform::Event>(true, false);
    m_pState->nRunFlag.store(1);
}

std::vector<STCanMsg_t> AdapterTest::DrainQueue() {
    struct NoOverflow : CTReceiveQueue::IOverflowSink {
        void OnQueueOverflow(uint64_t, uint32_t) override {}
    } sink;
    std::vector<STCanMsg_t> frames;
    STCanMsg_t frame{};
    while (m_pQueue->Take(frame, sink)) {
        frames.push_back(frame);
    }
    return frames;
}

}  // namespace adaptertest
