// The Vector and PCAN branches of the start-up checks and messages.
#include "adapters/startup/startup_sender.h"

#include <string>

#include "platform/clock.h"
#include "platform/framework_exception.h"

namespace {

constexpr size_t kExceptionTextSize = 256;
// A longer pause would hold the host's thread for what looks like a hang; a start-up
// sequence needs pauses of milliseconds, not minutes.
constexpr uint32_t kLongestStartupPauseMs = 10000;
constexpr int32_t kStartupReadAttempts = 10;

uint8_t LowByte(int32_t nValue) {
    return static_cast<uint8_t>(nValue & 0xFF);
}

}  // namespace

CTStartupSender::CTStartupSender(STSharedState_t& stState, CTDiagnosticLog& log,
                                 CTStartupMessageTable& table)
    : m_stState(stState), m_log(log), m_table(table) {}

// A failed read is logged and marks the step failed, but what was read is still sent.
void CTStartupSender::ReadMessages(const std::string& strMessageFile) {
    try {
        for (const size_t nLine : m_table.Read(strMessageFile)) {
            if (!Quiet()) {
                m_log.WriteLogF(
                    "Warning: Start-up message line %zu skipped, its CAN identifier "
                    "is not a number",
                    nLine);
            }
        }
    } catch (const platform::FrameworkException& e) {
        m_log.WriteLog(("Error : " + e.errorMessage(kExceptionTextSize)).c_str());
        Fail();
    }
}

bool CTStartupSender::PauseAfter(size_t nMessage) {
    uint32_t dwDelayMs = m_table.DelayMs(nMessage);
    if (dwDelayMs > kLongestStartupPauseMs) {
        if (!Quiet()) {
            m_log.WriteLogF("Warning: Pause of %u msec after start-up message %zu cut to %u msec",
                            dwDelayMs, nMessage + 1, kLongestStartupPauseMs);
        }
        dwDelayMs = kLongestStartupPauseMs;
    }
    if (dwDelayMs > 0 &&
        platform::clock().sleepUnlessSignalled(*m_stState.pStopRequest, dwDelayMs)) {
        m_log.WriteLog("Warning: Start-up messages interrupted by a stop request");
        Fail();
        return false;
    }
    return true;
}

void CTStartupSender::RunVector(CTVectorBinding& binding, int32_t nCh1BitRate, int32_t nCh2BitRate,
                                const std::string& strMessageFile) {
    if (!binding.SetUp(nCh1BitRate, nCh2BitRate)) {
        binding.CleanUpFailedSetUp();
        return;
    }
    if (!FlushVectorQueues(binding)) {
        return;
    }
    ReadMessages(strMessageFile);
    SendVectorMessages(binding);
}

bool CTStartupSender::FlushVectorQueues(CTVectorBinding& binding) {
    vectorabi::Status nResult = binding.FlushReceiveQueue();
    if (nResult != vectorabi::kSuccess) {
        if (!Quiet()) {
            m_log.WriteLog(
                ("ERROR: Unable to flush the receive queue, " + binding.ErrorText(nResult))
                    .c_str());
        }
        Fail();
        return false;
    }
    nResult = binding.FlushTransmitQueue();
    if (nResult != vectorabi::kSuccess) {
        if (!Quiet()) {
            m_log.WriteLog(
                ("ERROR: Unable to flush the transmit queue, " + binding.ErrorText(nResult))
                    .c_str());
        }
        Fail();
        return false;
    }
    return true;
}

// A full transmit queue (status 11) counts as sent.
void CTStartupSender::SendVectorMessages(CTVectorBinding& binding) {
    for (size_t n = 0; n < m_table.Count(); ++n) {
        vectorabi::Event stEvent{};
        stEvent.tag = vectorabi::kTagTransmitRequest;
        stEvent.channelIndex = LowByte(m_table.Value(n, STARTUP_CHANNEL));
        stEvent.tagData.msg.id = static_cast<uint32_t>(m_table.Value(n, STARTUP_ID));
        stEvent.tagData.msg.flags = vectorabi::kFlagTransmitConfirmation;
        stEvent.tagData.msg.dlc = LowByte(m_table.Value(n, STARTUP_LENGTH));
        for (size_t i = 0; i < sizeof stEvent.tagData.msg.data; ++i) {
            stEvent.tagData.msg.data[i] = LowByte(m_table.Value(n, STARTUP_DATA_FIRST + i));
        }
        const vectorabi::Status nResult = binding.Transmit(stEvent);
        if (nResult != vectorabi::kSuccess && nResult != vectorabi::kTransmitQueueFull) {
            if (!Quiet()) {
                m_log.WriteLog(("ERROR : Transmitting to establish the connection, " +
                                binding.ErrorText(nResult))
                                   .c_str());
            }
            Fail();
            return;
        }
        if (!Quiet()) {
            m_log.WriteLogF("Successfully witten msg = 0x%x for vector Channel %d",
                            stEvent.tagData.msg.id, m_table.Value(n, STARTUP_CHANNEL));
        }
        if (!PauseAfter(n)) {
            return;
        }
    }
}

void CTStartupSender::RunPcan(CTPcanBinding& binding, const std::string& strMessageFile) {
    if (binding.Config().nCardType == 0) {
        binding.SetDevice(PCAN_DEVICE_USB);
    }
    const bool bUsb = binding.Device() == PCAN_DEVICE_USB;
    const bool bCh1Wired = m_stState.nCh1Bus.load() != -1;
    const bool bCh2Wired = m_stState.nCh2Bus.load() != -1;
    const int32_t nChannelCount = !bUsb && bCh1Wired && bCh2Wired ? 2 : 1;
    for (int32_t i = 0; i < nChannelCount; ++i) {
        if (!bUsb && i == 0 && bCh1Wired) {
            binding.SetDevice(PCAN_DEVICE_FIRST_CHANNEL);
        } else if (!bUsb && bCh2Wired) {
            binding.SetDevice(PCAN_DEVICE_SECOND_CHANNEL);
        }
        if (!PreparePcanChannel(binding)) {
            return;
        }
    }
    ReadMessages(strMessageFile);
    if (!SendPcanMessages(binding)) {
        return;
    }
    if (!bUsb && nChannelCount == 2) {
        ReadPassOnBothChannels(binding);
    }
    if (binding.Device() != PCAN_DEVICE_USB) {
        if (bCh1Wired) {
            binding.SetDevice(PCAN_DEVICE_FIRST_CHANNEL);
        } else if (bCh2Wired) {
            binding.SetDevice(PCAN_DEVICE_SECOND_CHANNEL);
        }
    }
}

bool CTStartupSender::PreparePcanChannel(CTPcanBinding& binding) {
    const int32_t nDevice = binding.Device();
    if (!binding.HasExtendedRead()) {
        ReportOldPcanDriver(nDevice);
        Fail();
        return false;
    }
    if (binding.ResetClient() == pcanabi::kOk) {
        return true;
    }
    if (!Quiet()) {
        switch (nDevice) {
            case PCAN_DEVICE_USB:
                m_log.WriteLog("ERROR: Resetting PCAN USB card to delete the queue");
                break;
            case PCAN_DEVICE_FIRST_CHANNEL:
                m_log.WriteLog("ERROR: Resetting PCAN card to delete the queue for channel 1");
                break;
            default:
                m_log.WriteLog("ERROR: Resetting PCAN card to delete the queue for channel 2");
                break;
        }
    }
    Fail();
    return false;
}

// A driver without the extended read delivers no time stamps. The lines appear even
// during a quiet arm once after each Start.
void CTStartupSender::ReportOldPcanDriver(int32_t nDevice) {
    if (Quiet() && m_stState.bRepeatReport.load() == 0) {
        return;
    }
    m_log.WriteLog((std::string("DLL 2.x or later are required to capture the data. Please, "
                                "download lastest DLL version on ") +
                    kPcanVendorAddress + " or refer the documentation for more information.")
                       .c_str());
    switch (nDevice) {
        case PCAN_DEVICE_USB:
            m_log.WriteLog("ERROR: Pcan_usb.dll Version doesn't support the timestamp");
            break;
        case PCAN_DEVICE_FIRST_CHANNEL:
            m_log.WriteLog("ERROR: Pcan_pcc.dll Version doesn't support the timestamp");
            break;
        default:
            m_log.WriteLog("ERROR: Pcan_2pcc.dll Version doesn't support the timestamp");
            break;
    }
    m_stState.bRepeatReport.store(0);
}

// Column 0 addresses the channel of a two-channel card: 1 the first, 2 the second, any
// other value the channel addressed last.
bool CTStartupSender::SendPcanMessages(CTPcanBinding& binding) {
    const bool bTwoChannelCard = binding.Config().nCardType != 0;
    for (size_t n = 0; n < m_table.Count(); ++n) {
        pcanabi::Msg stMsg{};
        stMsg.id = static_cast<uint32_t>(m_table.Value(n, STARTUP_ID));
        stMsg.msgType = pcanabi::kMsgTypeStandard;
        stMsg.len = LowByte(m_table.Value(n, STARTUP_LENGTH));
        for (size_t i = 0; i < sizeof stMsg.data; ++i) {
            stMsg.data[i] = LowByte(m_table.Value(n, STARTUP_DATA_FIRST + i));
        }
        const int32_t nChannel = m_table.Value(n, STARTUP_CHANNEL);
        if (bTwoChannelCard && nChannel == 1) {
            binding.SetDevice(PCAN_DEVICE_FIRST_CHANNEL);
        } else if (bTwoChannelCard && nChannel == 2) {
            binding.SetDevice(PCAN_DEVICE_SECOND_CHANNEL);
        }
        const int32_t nNumber = static_cast<int32_t>(n + 1);
        if (binding.Write(&stMsg) != pcanabi::kOk) {
            if (!Quiet() && binding.Device() == PCAN_DEVICE_USB) {
                m_log.WriteLogF("Error: Writing msg num = %d for PCAN data", nNumber);
            } else if (!Quiet()) {
                m_log.WriteLogF("Error: Writing msg num = %d for PCAN data of channel %d", nNumber,
                                nChannel);
            }
            Fail();
            return false;
        }
        if (!Quiet()) {
            m_log.WriteLogF("Successfully witten msg = 0x%x for PCAN Channel %d", stMsg.id,
                            nChannel);
        }
        if (!PauseAfter(n)) {
            return false;
        }
    }
    return true;
}

// Reads each channel of a two-channel card up to ten times, discarding the frames; the
// second channel is read only when the first answered.
void CTStartupSender::ReadPassOnBothChannels(CTPcanBinding& binding) {
    binding.SetDevice(PCAN_DEVICE_FIRST_CHANNEL);
    for (int32_t nChannel = 0; nChannel < 2 && !binding.ReadFailed(); ++nChannel) {
        for (int32_t nAttempt = 0; nAttempt < kStartupReadAttempts; ++nAttempt) {
            pcanabi::Msg stMsg{};
            const bool bFailed = binding.Read(&stMsg) != pcanabi::kOk;
            binding.RecordReadOutcome(bFailed);
            if (!bFailed) {
                break;
            }
        }
        binding.SetDevice(PCAN_DEVICE_SECOND_CHANNEL);
    }
}
