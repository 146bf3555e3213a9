// MDF 4.10 blocks, written front to back; the layout is in mdf4_writer.h.
#include "export/mdf4_writer.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "export/csv_output.h"

namespace host {
namespace {

constexpr size_t kBlockHeader = 24;
constexpr size_t kLinkSize = 8;

// Link positions inside blocks: header, then the links in order.
constexpr uint64_t linkAt(size_t index) {
    return kBlockHeader + kLinkSize * index;
}
constexpr uint64_t kHdFirstDg = linkAt(0);
constexpr uint64_t kHdFirstFh = linkAt(1);
constexpr uint64_t kFhComment = linkAt(1);
constexpr uint64_t kDgNext = linkAt(0);
constexpr uint64_t kDgData = linkAt(2);
constexpr uint64_t kCgCycleCount = linkAt(6) + 8;  // after cg_record_id
constexpr uint64_t kCnData = linkAt(5);
constexpr uint64_t kDtLength = 8;

// cn_type, cn_sync_type and cn_data_type values.
constexpr uint8_t kFixedLength = 0, kVariableLength = 1, kMaster = 2;
constexpr uint8_t kNoSync = 0, kTimeSync = 1;
constexpr uint8_t kUnsignedLe = 0, kSignedLe = 2, kFloatLe = 4, kUtf8 = 7;
constexpr uint32_t kInvalidationBitValid = 0x02;
// cc_type values.
constexpr uint8_t kLinear = 1, kRational = 2;
// id_unfin_flags while writing: cycle counts and the last DT block's length to update.
constexpr uint16_t kUnfinished = 0x0001 | 0x0004;
// hd_time_flags / fh_time_flags: the time zone and daylight saving offsets are valid
// (both 0: the times are UTC).
constexpr uint8_t kTimeOffsetsValid = 0x02;

class Bytes {
  public:
    Bytes& u8(uint64_t v) { return put(v, 1); }
    Bytes& u16(uint64_t v) { return put(v, 2); }
    Bytes& u32(uint64_t v) { return put(v, 4); }
    Bytes& u64(uint64_t v) { return put(v, 8); }
    Bytes& f64(double v) { return put(std::bit_cast<uint64_t>(v), 8); }
    Bytes& text(const std::string& v, size_t size) {
        std::string field = v.substr(0, size);
        field.resize(size, ' ');
        m_data += field;
        return *this;
    }
    Bytes& bytes(const Bytes& other) {
        m_data += other.m_data;
        return *this;
    }
    Bytes& zeros(size_t n) {
        m_data.append(n, '\0');
        return *this;
    }
    const std::string& data() const { return m_data; }

  private:
    Bytes& put(uint64_t v, int size) {
        for (int i = 0; i < size; ++i) {
            m_data += static_cast<char>(v >> (8 * i));
        }
        return *this;
    }
    std::string m_data;
};

std::string identification(bool finished) {
    Bytes id;
    id.text(finished ? "MDF" : "UnFinMF", 8).text("4.10", 8).text("cds-host", 8).zeros(4);
    id.u16(410).zeros(30).u16(finished ? 0 : kUnfinished).u16(0);
    return id.data();
}

size_t sizeOf(Mdf4Type type) {
    switch (type) {
        case Mdf4Type::kInt8:
        case Mdf4Type::kUInt8:
            return 1;
        case Mdf4Type::kInt16:
        case Mdf4Type::kUInt16:
            return 2;
        case Mdf4Type::kInt32:
        case Mdf4Type::kUInt32:
        case Mdf4Type::kFloat32:
            return 4;
        case Mdf4Type::kInt64:
        case Mdf4Type::kFloat64:
            return 8;
    }
    return 8;
}

uint8_t dataTypeOf(Mdf4Type type) {
    switch (type) {
        case Mdf4Type::kUInt8:
        case Mdf4Type::kUInt16:
        case Mdf4Type::kUInt32:
            return kUnsignedLe;
        case Mdf4Type::kFloat32:
        case Mdf4Type::kFloat64:
            return kFloatLe;
        default:
            return kSignedLe;
    }
}

// The raw value in the type's bytes; false when the type cannot hold it exactly.
bool encode(Mdf4Type type, const RawValue& raw, Bytes& out) {
    if (type == Mdf4Type::kFloat64) {
        out.f64(raw.asDouble());
        return true;
    }
    if (type == Mdf4Type::kFloat32) {
        out.u32(std::bit_cast<uint32_t>(static_cast<float>(raw.asDouble())));
        return true;
    }
    int64_t value = raw.integer;
    if (raw.isFloat) {
        if (!(std::trunc(raw.real) == raw.real && std::fabs(raw.real) < 9.2e18)) {
            return false;
        }
        value = static_cast<int64_t>(raw.real);
    }
    const size_t bits = 8 * sizeOf(type);
    const bool isSigned = dataTypeOf(type) == kSignedLe;
    if (bits < 64) {
        const int64_t low = isSigned ? -(int64_t{1} << (bits - 1)) : 0;
        const int64_t high = isSigned ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
        if (value < low || value > high) {
            return false;
        }
    }
    for (size_t i = 0; i < bits / 8; ++i) {
        out.u8(static_cast<uint64_t>(value) >> (8 * i));
    }
    return true;
}

// value = c1 x + c2 exactly as the rational form computes it when c0 = c3 = c4 = 0 and c5 = 1.
bool isLinear(const Coefficients& c) {
    return c[0] == 0.0 && c[3] == 0.0 && c[4] == 0.0 && c[5] == 1.0;
}

}  // namespace

// One CN block's fields (the links to other blocks as offsets, 0 for none).
struct Mdf4Writer::Channel {
    uint64_t next = 0;
    uint64_t name = 0;
    uint64_t conversion = 0;
    uint64_t data = 0;
    uint64_t unit = 0;
    uint64_t comment = 0;
    uint8_t type = kFixedLength;
    uint8_t sync = kNoSync;
    uint8_t dataType = kFloatLe;
    uint32_t byteOffset = 0;
    uint32_t bits = 64;
    uint32_t flags = 0;
};

Mdf4Type mdf4TypeOf(std::optional<uint32_t> typeCode) {
    if (!typeCode || *typeCode > 6) {
        return Mdf4Type::kFloat64;
    }
    return static_cast<Mdf4Type>(*typeCode);
}

Mdf4Writer::Mdf4Writer(const std::string& path, int64_t startUtcNs, int64_t writtenUtcNs,
                       const InputFiles& inputs)
    : m_path(path) {
    m_file = openOutputFile(path, inputs);
    try {
        writeHeader(startUtcNs, writtenUtcNs);
    } catch (const std::exception&) {
        std::fclose(m_file);
        std::remove(path.c_str());
        throw;
    }
}

void Mdf4Writer::writeHeader(int64_t startUtcNs, int64_t writtenUtcNs) {
    const std::string id = identification(false);
    append(id.data(), id.size());
    Bytes hd;
    hd.u64(static_cast<uint64_t>(startUtcNs)).u16(0).u16(0).u8(kTimeOffsetsValid).u8(0).u8(0);
    hd.u8(0).f64(0.0).f64(0.0);
    m_hd = writeBlock("##HD", {0, 0, 0, 0, 0, 0}, hd.data());
    Bytes fh;
    fh.u64(static_cast<uint64_t>(writtenUtcNs)).u16(0).u16(0).u8(kTimeOffsetsValid).zeros(3);
    const uint64_t history = writeBlock("##FH", {0, 0}, fh.data());
    patch(m_hd + kHdFirstFh, history);
    patch(history + kFhComment,
          writeText("##MD",
                    "<FHcomment xmlns=\"http://www.asam.net/mdf/v4\"><TX>session exported by "
                    "cds-host</TX><tool_id>cds-host</tool_id><tool_vendor>cds</tool_vendor>"
                    "<tool_version>1</tool_version></FHcomment>"));
}

Mdf4Writer::~Mdf4Writer() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
    if (!m_finished) {
        std::remove(m_path.c_str());
    }
}

void Mdf4Writer::append(const void* data, size_t size) {
    if (std::fwrite(data, 1, size, m_file) != size) {
        throw std::runtime_error("writing '" + m_path + "' failed: " + std::strerror(errno));
    }
    m_end += size;
}

void Mdf4Writer::seek(uint64_t offset) {
    if (::fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        throw std::runtime_error("writing '" + m_path + "' failed: " + std::strerror(errno));
    }
}

void Mdf4Writer::patch(uint64_t offset, uint64_t value) {
    Bytes bytes;
    bytes.u64(value);
    seek(offset);
    const uint64_t end = m_end;
    append(bytes.data().data(), 8);
    m_end = end;
    seek(m_end);
}

uint64_t Mdf4Writer::writeBlock(const char* id, const std::vector<uint64_t>& links,
                                const std::string& data) {
    static const char kPadding[8] = {};
    append(kPadding, (8 - m_end % 8) % 8);
    const uint64_t at = m_end;
    Bytes block;
    block.text(id, 4).zeros(4).u64(kBlockHeader + kLinkSize * links.size() + data.size());
    block.u64(links.size());
    for (const uint64_t link : links) {
        block.u64(link);
    }
    append(block.data().data(), block.data().size());
    append(data.data(), data.size());
    return at;
}

uint64_t Mdf4Writer::writeText(const char* id, const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    std::string data = text;
    data.resize((text.size() / 8 + 1) * 8, '\0');  // zero-terminated, to the next 8 bytes
    return writeBlock(id, {}, data);
}

uint64_t Mdf4Writer::writeChannel(const Channel& c) {
    Bytes data;
    data.u8(c.type).u8(c.sync).u8(c.dataType).u8(0).u32(c.byteOffset).u32(c.bits).u32(c.flags);
    data.u32(0).u8(0).u8(0).u16(0);  // invalidation bit 0; precision, attachments: none
    data.zeros(6 * 8);               // value, limit and extended limit ranges: not given
    return writeBlock("##CN", {c.next, 0, c.name, 0, c.conversion, c.data, c.unit, c.comment},
                      data.data());
}

uint64_t Mdf4Writer::writeTimeChannel(uint64_t next) {
    Channel time;
    time.next = next;
    time.name = writeText("##TX", "time");
    time.unit = writeText("##TX", "s");
    time.type = kMaster;
    time.sync = kTimeSync;
    return writeChannel(time);
}

void Mdf4Writer::beginGroup(uint64_t firstChannel, uint32_t recordBytes, uint32_t invalidationBytes,
                            const std::string& name) {
    if (m_groupOpen) {
        endGroup();
    }
    const uint64_t acquisitionName = writeText("##TX", name);
    Bytes cg;
    cg.u64(0).u64(0).u16(0).u16(0).zeros(4).u32(recordBytes - invalidationBytes);
    cg.u32(invalidationBytes);
    m_cg = writeBlock("##CG", {0, firstChannel, acquisitionName, 0, 0, 0}, cg.data());
    const uint64_t dg = writeBlock("##DG", {0, m_cg, 0, 0}, Bytes().zeros(8).data());
    patch(m_lastDg == 0 ? m_hd + kHdFirstDg : m_lastDg + kDgNext, dg);
    m_lastDg = dg;
    m_dt = writeBlock("##DT", {}, "");
    patch(dg + kDgData, m_dt);
    m_records = 0;
    m_recordBytes = recordBytes;
    m_groupOpen = true;
}

void Mdf4Writer::endGroup() {
    patch(m_dt + kDtLength, kBlockHeader + m_records * m_recordBytes);
    patch(m_cg + kCgCycleCount, m_records);
    m_groupOpen = false;
}

void Mdf4Writer::beginSignal(const Mdf4Signal& signal) {
    Channel value;
    value.name = writeText("##TX", signal.name);
    value.unit = writeText("##TX", signal.unit);
    value.comment = writeText("##TX", signal.description);
    if (signal.conversion) {
        const Coefficients& c = *signal.conversion;
        Bytes cc;
        const bool linear = isLinear(c);
        cc.u8(linear ? kLinear : kRational).u8(0).u16(0).u16(0).u16(linear ? 2 : 6);
        cc.f64(0.0).f64(0.0);
        if (linear) {
            cc.f64(c[2]).f64(c[1]);  // offset, factor
        } else {
            for (const double k : c) {
                cc.f64(k);
            }
        }
        value.conversion = writeBlock("##CC", {0, 0, 0, 0}, cc.data());
    }
    const size_t size = sizeOf(signal.type);
    value.dataType = dataTypeOf(signal.type);
    value.byteOffset = 8;
    value.bits = static_cast<uint32_t>(8 * size);
    value.flags = kInvalidationBitValid;
    const uint64_t time = writeTimeChannel(writeChannel(value));
    m_type = signal.type;
    beginGroup(time, static_cast<uint32_t>(8 + size + 1), 1, signal.name);
}

void Mdf4Writer::addSample(double seconds, const std::optional<RawValue>& raw) {
    Bytes record;
    record.f64(seconds);
    Bytes value;
    const bool valid = raw && encode(m_type, *raw, value);
    if (valid) {
        record.bytes(value);
    } else {
        record.zeros(sizeOf(m_type));
    }
    record.u8(valid ? 0 : 1);
    append(record.data().data(), record.data().size());
    ++m_records;
}

void Mdf4Writer::beginLaps() {
    Channel lap;
    lap.name = writeText("##TX", "lap");
    lap.comment = writeText("##TX", "lap number");
    lap.dataType = kSignedLe;
    lap.byteOffset = 8;
    lap.flags = kInvalidationBitValid;
    m_type = Mdf4Type::kInt64;
    beginGroup(writeTimeChannel(writeChannel(lap)), 8 + 8 + 1, 1, "laps");
}

void Mdf4Writer::writeEvents(const std::function<void(const EventVisitor&)>& forEach) {
    Channel text;
    text.name = writeText("##TX", "event_text");
    text.type = kVariableLength;
    text.dataType = kUtf8;
    text.byteOffset = 16;
    const uint64_t textChannel = writeChannel(text);
    Channel code;
    code.next = textChannel;
    code.name = writeText("##TX", "event_code");
    code.dataType = kSignedLe;
    code.byteOffset = 8;
    beginGroup(writeTimeChannel(writeChannel(code)), 24, 0, "events");
    uint64_t textOffset = 0;
    forEach([&](double seconds, int64_t eventCode, const std::string& eventText) {
        Bytes record;
        record.f64(seconds).u64(static_cast<uint64_t>(eventCode)).u64(textOffset);
        append(record.data().data(), record.data().size());
        textOffset += 4 + eventText.size();
        ++m_records;
    });
    endGroup();
    // The SD block's data: each text's length (u32) and its bytes, in record order.
    const uint64_t sd = writeBlock("##SD", {}, "");
    forEach([&](double, int64_t, const std::string& eventText) {
        Bytes length;
        length.u32(eventText.size());
        append(length.data().data(), 4);
        append(eventText.data(), eventText.size());
    });
    patch(sd + kDtLength, kBlockHeader + textOffset);
    patch(textChannel + kCnData, sd);
}

void Mdf4Writer::finish() {
    if (m_groupOpen) {
        endGroup();
    }
    seek(0);
    const std::string id = identification(true);
    append(id.data(), id.size());
    // Nothing is written after this: the end of the file no longer matters.
    const bool failed = std::fflush(m_file) != 0 || std::ferror(m_file) != 0;
    const bool closeFailed = std::fclose(m_file) != 0;
    m_file = nullptr;
    if (failed || closeFailed) {
        throw std::runtime_error("writing '" + m_path + "' failed");
    }
    m_finished = true;
}

}  // namespace host
