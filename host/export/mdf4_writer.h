// Writes ASAM MDF 4.10 measurement files from the format's public block structure:
//
//   ID   64-byte identification ("MDF     ", "4.10    ", the program, version 410)
//   HD   header: the first data group, the file history, the measurement's absolute start
//        (ns since 1970-01-01 UTC, time offsets given as zero: UTC)
//   FH   file history entry, with its MD comment (the writing tool, XML)
//   DG   one data group per signal, with one channel group (CG): a time master channel
//        (64-bit float seconds from the measurement start) and one value channel (CN),
//        with its name (TX), unit and description (TX), its conversion (CC: linear, or
//        rational as the session stores it) and an invalidation bit for a sample whose
//        raw value is missing; the records in one DT block, each time, value, then one
//        invalidation byte.
//   Events: a data group of time, code (64-bit integer) and text, the text a variable
//        length channel whose values are in an SD block. Laps: time and lap number.
//
// Blocks start on 8-byte boundaries; a block header is its four-character id, 4 reserved
// bytes, its length and its number of links (u64 each), then the links (u64 file offsets,
// 0 for none) and the block's data, all little-endian. The file is written front to back;
// links to what comes later, the DT block's length and the CG's record count are filled
// in once known. Until finish() the file identifies itself as unfinished ("UnFinMF "),
// and a writer destroyed before it removes the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/output_path.h"
#include "store/sample_value.h"

namespace host {

// The raw value types a channel can have: the data source's type codes 0..6 and two wider.
enum class Mdf4Type : uint8_t {
    kInt8,
    kUInt8,
    kInt16,
    kUInt16,
    kInt32,
    kUInt32,
    kFloat32,
    kInt64,
    kFloat64
};

// The type of a data source's type code; 64-bit float for a code it does not have.
Mdf4Type mdf4TypeOf(std::optional<uint32_t> typeCode);

struct Mdf4Signal {
    std::string name;
    std::string unit;
    std::string description;
    Mdf4Type type = Mdf4Type::kFloat64;
    // value = (c0 x^2 + c1 x + c2) / (c3 x^2 + c4 x + c5); none: the raw value is shown.
    std::optional<Coefficients> conversion;
};

class Mdf4Writer {
  public:
    using EventVisitor = std::function<void(double seconds, int64_t code, const std::string& text)>;

    // Creates `path` (replacing a regular file of that name that is none of `inputs`, see
    // openOutputFile) for a measurement that started `startUtcNs` after the Unix epoch; the
    // file history says it was written at `writtenUtcNs`. Throws OutputRefused or
    // std::runtime_error.
    Mdf4Writer(const std::string& path, int64_t startUtcNs, int64_t writtenUtcNs,
               const InputFiles& inputs);
    ~Mdf4Writer();
    Mdf4Writer(const Mdf4Writer&) = delete;
    Mdf4Writer& operator=(const Mdf4Writer&) = delete;

    // Starts the data group of one signal; its samples follow in time order.
    void beginSignal(const Mdf4Signal& signal);
    // A sample at `seconds` from the start; no raw value, or one that its type cannot hold,
    // is written as invalid.
    void addSample(double seconds, const std::optional<RawValue>& raw);
    // The data group of events: `forEach` is called twice and gives the same events each
    // time (the texts go after the records).
    void writeEvents(const std::function<void(const EventVisitor&)>& forEach);
    // The data group of laps; add them with addSample (64-bit integer lap numbers).
    void beginLaps();
    // Completes the file; throws std::runtime_error when writing failed.
    void finish();

  private:
    struct Channel;
    // The identification (marked unfinished), HD, FH and its MD comment.
    void writeHeader(int64_t startUtcNs, int64_t writtenUtcNs);
    // Writes a block at the next 8-byte boundary; its offset.
    uint64_t writeBlock(const char* id, const std::vector<uint64_t>& links,
                        const std::string& data);
    // A TX or MD block; 0 (no link) for an empty text.
    uint64_t writeText(const char* id, const std::string& text);
    uint64_t writeChannel(const Channel& channel);
    // The time master channel, ahead of `next`.
    uint64_t writeTimeChannel(uint64_t next);
    // Writes the CG and DG of a group whose channels are written, and opens its DT block.
    void beginGroup(uint64_t firstChannel, uint32_t recordBytes, uint32_t invalidationBytes,
                    const std::string& name);
    void endGroup();
    void patch(uint64_t offset, uint64_t value);
    void append(const void* data, size_t size);
    void seek(uint64_t offset);

    std::FILE* m_file = nullptr;
    std::string m_path;
    uint64_t m_end = 0;
    uint64_t m_hd = 0;
    uint64_t m_lastDg = 0;  // the data group whose next link is still open
    bool m_groupOpen = false;
    uint64_t m_cg = 0;
    uint64_t m_dt = 0;
    uint64_t m_records = 0;
    uint32_t m_recordBytes = 0;  // data and invalidation bytes
    Mdf4Type m_type = Mdf4Type::kFloat64;
    bool m_finished = false;
};

}  // namespace host
