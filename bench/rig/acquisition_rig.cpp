// The acquisition benchmarks' rig (see acquisition_rig.h).
#include "acquisition_rig.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/profile.h"
#include "plugin_host/plugin_loader.h"
#include "store/session_reader.h"

namespace benchrig {
namespace {

constexpr uint32_t kFirstId = 0x100;
constexpr int32_t kSessionFileInterfaceKind = 7;
// As the reference host steps (see host/plugin_host/recorder.h).
constexpr auto kStepInterval = std::chrono::milliseconds(10);
// The Vector receive thread waits up to 100 ms before it flushes the driver's queue:
// traffic starts only after that, so no frame is lost to the flush.
constexpr auto kSettle = std::chrono::milliseconds(300);
constexpr int kStepsToStart = 8;

const char* DriverLibrary(Family family) {
    return family == Family::Vector ? "vcndrvms" : "Pcan_pcc";
}

const char* DriverRead(Family family) {
    return family == Family::Vector ? "ncdReceive1" : "CAN_ReadEx";
}

}  // namespace

const char* FamilyName(Family family) {
    return family == Family::Vector ? "Vector" : "PCAN";
}

std::string ParameterFile(uint32_t ids, double periodMs) {
    std::string text =
        "Unit,Bench\n"
        "CAN ID,Bus,Mux Start,Mux Length,Mux Order,Name,Start Bit,Length,Mux ID,Signed,Float,"
        "Byte Order,Factor,Offset,Description,Format,Units,Min,Max,Identifier,Warn Min,"
        "Warn Max,Rate,Sub Rate\n"
        "Bus,Bench\n";
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.6f", periodMs);
    for (uint32_t i = 0; i < ids; ++i) {
        char row[320];
        // Most significant first, start 16, 32 bits: bytes 2 to 5 as sent.
        std::snprintf(row, sizeof row,
                      "0x%X,,,,,SEQ_%u,16,32,-,NO,NO,MSB_FIRST,1,0,sequence,%%d,,0,4294967295,"
                      "SEQ_%u,0,4294967295,%s,-\n",
                      kFirstId + i, i, i, rate);
        text += row;
        for (uint32_t j = 1; j < 8; ++j) {
            std::snprintf(row, sizeof row,
                          ",,,,,P%u_%u,%u,8,-,NO,NO,LSB_FIRST,1,0,filler,%%d,,0,255,P%u_%u,0,255,"
                          "%s,-\n",
                          i, j, 8 * j + 7, i, j, rate);
            text += row;
        }
    }
    return text;
}

void CountingHost::ObserveSequence(SequenceObserver observer, void* context) {
    m_observer = observer;
    m_observerContext = context;
}

int32_t CountingHost::EndDefinitions(uint32_t) {
    m_definitionsEnded.store(true, std::memory_order_release);
    return 1;
}

// Runs on the host's thread during the parameter load, before the processing thread
// exists; the thread's creation orders these writes before its reads.
int32_t CountingHost::DeclareParameterList(uint32_t, uint32_t nCount,
                                           const STChannelInfo_t* pChannels) {
    for (uint32_t i = 0; i < nCount; ++i) {
        const STChannelInfo_t& channel = pChannels[i];
        if (channel.dwChannelId < m_isSequence.size() && channel.pszIdentifier != nullptr) {
            m_isSequence[channel.dwChannelId] = std::strncmp(channel.pszIdentifier, "SEQ_", 4) == 0;
        }
    }
    return 1;
}

int32_t CountingHost::AddSamples(uint32_t, uint64_t, uint32_t, uint32_t dwChannelId,
                                 const void* pData, uint32_t nSize) {
    if (dwChannelId >= kStatisticsChannels) {
        return 1;
    }
    // One writer (the processing thread): a plain increment published with a relaxed store.
    m_samples.store(m_samples.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (m_observer != nullptr && m_isSequence[dwChannelId] && nSize == sizeof(uint32_t)) {
        uint32_t dwSequence;
        std::memcpy(&dwSequence, pData, sizeof(dwSequence));
        m_observer(m_observerContext, dwSequence);
    }
    return 1;
}

int32_t CountingHost::GetSessionText(uint32_t, char* pszText, uint32_t nSize) {
    if (pszText != nullptr && nSize > 0) {
        pszText[0] = '\0';
    }
    return 1;
}

int32_t CountingHost::CreateSessionFile(uint32_t* phSession, const char*, const char*, uint32_t,
                                        uint32_t, const char*, const char*) {
    *phSession = 1;
    return 1;
}

int32_t CountingHost::CloseSessionFile(uint32_t* phSession) {
    *phSession = 0;
    return 1;
}

struct Acquisition::Plugin {
    std::shared_ptr<host::PluginLibrary> library;
    std::unique_ptr<host::DataSource> source;
};

Acquisition::Acquisition(Family family, uint32_t ids, double rate)
    : m_family(family),
      m_ids(ids),
      m_rate(rate),
      m_profile("CDS_PROFILE", m_dir.file("profile.ini").c_str()),
      m_appFolder("CDS_HOST_APP_FOLDER", m_dir.file("host").c_str()),
      m_driverPath("CDS_DRIVER_PATH", CDS_BENCH_DRIVER_DIR),
      m_cansim("CANSIM_CONFIG", nullptr) {
    std::filesystem::create_directories(m_dir.file("host/log"));
    const std::string library =
        std::string(CDS_BENCH_DRIVER_DIR) + "/" + DriverLibrary(family) + ".so";
    m_driverHandle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_driverHandle == nullptr ||
        !m_driver.bind([this](const char* name) { return dlsym(m_driverHandle, name); })) {
        throw std::runtime_error("cannot control the simulated driver " + library);
    }
    m_driver.reset();
    const double periodMs = 1000.0 * ids / rate;
    Setting("CSV File Path", m_dir.write("parameters.csv", ParameterFile(ids, periodMs)));
    Setting("CAN MSG CSV File", "");
    Setting("Card Sel", family == Family::Vector ? "0" : "1");
    Setting("Lib Sel", family == Family::Vector ? "0" : "1");
    Setting("CAN Ch1 Sel", "0");
    Setting("CAN Ch2 Sel", "-1");
    Setting("CAN 1 Frequency", "1000000");
    Setting("CAN 2 Frequency", "1000000");
    Setting("Time Out Interval", "60000");
    Setting("Lap Trigger", "0");
}

Acquisition::~Acquisition() {
    Stop();
    m_driver.reset();
    dlclose(m_driverHandle);
}

void Acquisition::Setting(const std::string& key, const std::string& value) {
    if (!platform::writeProfileString("CANDataSource", key, value)) {
        throw std::runtime_error("cannot write setting " + key);
    }
}

bool Acquisition::Start(CTDataSourceHost* pHost, CTSessionFileHost* pSessionHost,
                        const std::function<bool()>& definitionsEnded) {
    m_plugin = std::make_unique<Plugin>();
    m_plugin->library =
        host::PluginLibrary::load(std::string(CDS_BENCH_BIN_DIR) + "/CANDataSource.so");
    m_plugin->source = m_plugin->library->createDataSource();
    CTDataSource3& source = *m_plugin->source->get();
    source.SetHostInterface(pHost);
    source.SetSessionHandle(0);
    source.SetInterface(pSessionHost, kSessionFileInterfaceKind);
    source.Start();
    for (int step = 0; step < kStepsToStart; ++step) {
        source.Step();
        std::this_thread::sleep_for(kStepInterval);
    }
    if (!definitionsEnded()) {
        return false;
    }
    StepFor(kSettle);
    return true;
}

void Acquisition::StepFor(std::chrono::duration<double> duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        if (m_plugin) {
            m_plugin->source->get()->Step();
        }
        std::this_thread::sleep_for(kStepInterval);
    }
}

void Acquisition::Idle(std::chrono::duration<double> duration) {
    StepFor(duration);
}

bool Acquisition::StallReceiver(std::chrono::milliseconds stall) {
    const char* read = DriverRead(m_family);
    m_driver.block_calls(read, 1);
    const bool blocked = m_driver.wait_blocked(read, 1000) == 1;
    if (blocked) {
        std::this_thread::sleep_for(stall);
    }
    m_driver.release(read);  // also cancels a block no read came to
    return blocked;
}

PaceResult Acquisition::Pace(std::chrono::duration<double> duration,
                             void (*onPush)(void*, uint64_t), void* context) {
    PaceResult result;
    const uint64_t ullTotal = static_cast<uint64_t>(duration.count() * m_rate);
    const double dIntervalNs = 1e9 / m_rate;
    const uint64_t ullStart = m_driver.clock_ns();
    const auto begin = std::chrono::steady_clock::now();
    CansimFrame frame{};
    frame.dlc = 8;
    frame.timeMode = CANSIM_TIME_CLOCK_NS;
    uint64_t n = 0;
    while (n < ullTotal) {
        const uint64_t ullElapsed = m_driver.clock_ns() - ullStart;
        const uint64_t ullDue = std::min<uint64_t>(
            ullTotal, static_cast<uint64_t>(static_cast<double>(ullElapsed) / dIntervalNs) + 1);
        if (n >= ullDue) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        for (; n < ullDue; ++n) {
            frame.id = kFirstId + static_cast<uint32_t>(n % m_ids);
            frame.data[2] = static_cast<uint8_t>(n >> 24);
            frame.data[3] = static_cast<uint8_t>(n >> 16);
            frame.data[4] = static_cast<uint8_t>(n >> 8);
            frame.data[5] = static_cast<uint8_t>(n);
            frame.time = ullStart + static_cast<uint64_t>(static_cast<double>(n) * dIntervalNs);
            if (onPush != nullptr) {
                onPush(context, n);
            }
            if (m_driver.push_frame(&frame) == CANSIM_OK) {
                ++result.pushed;
            } else {
                ++result.refused;
            }
        }
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return result;
}

void Acquisition::Stop() {
    if (m_plugin) {
        m_plugin->source->get()->Stop();
        m_plugin.reset();
    }
}

uint64_t WaitForDelivery(Acquisition& acquisition, const std::function<uint64_t()>& count,
                         uint64_t expected) {
    constexpr auto kQuiet = std::chrono::milliseconds(500);
    constexpr auto kPoll = std::chrono::milliseconds(20);
    uint64_t last = count();
    auto lastChange = std::chrono::steady_clock::now();
    while (last < expected && std::chrono::steady_clock::now() - lastChange < kQuiet) {
        acquisition.Idle(kPoll);
        const uint64_t now = count();
        if (now != last) {
            last = now;
            lastChange = std::chrono::steady_clock::now();
        }
    }
    return last;
}

uint64_t Acquisition::DriverDropped() {
    CansimStats stats{};
    m_driver.stats(&stats);
    return stats.framesDropped;
}

uint64_t StoredDataSamples(const std::string& sessionPath) {
    host::SessionReader reader(sessionPath);
    uint64_t samples = 0;
    for (const host::ChannelSummary& channel : reader.summarize().channels) {
        samples += channel.channelId < 65000 ? channel.count : 0;
    }
    return samples;
}

}  // namespace benchrig
