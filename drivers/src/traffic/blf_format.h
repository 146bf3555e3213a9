// BLF (binary logging format) logs, recognised by the "LOGG" their file header starts with.
//
// The file header (little-endian): "LOGG", header size (u32, at least 72), application and
// format version bytes, file size and uncompressed size (u64 each), object counts (u32
// each), then the start and stop times as Windows SYSTEMTIME (eight u16: year, month, day
// of week, day, hour, minute, second, millisecond), local time of the logging machine.
// The log containers follow (blf_stream.h). Each object in them has a second header after
// the common 16 bytes: version 1 (16 bytes: flags u32, client u16, object version u16,
// time stamp u64) or version 2 (24 bytes: flags u32, time stamp status u8, reserved u8,
// object version u16, time stamp u64, original time stamp u64). The flags give the time
// stamp's unit: 1 for 10 us, 2 for 1 ns; time stamps count from the file's start time.
//
// Objects replayed: CAN messages (type 1, and type 86 which adds frame length and bit
// count): channel u16 (from 1), flags u8 (0x80 remote frame, 0x01 sent), DLC u8, identifier
// u32 (bit 31: 29-bit identifier), 8 data bytes. The CAN FD objects (types 100 and 101)
// carry a classic frame when their EDL flag is clear, and are replayed as one then; a real
// CAN FD frame is skipped as such. Error frames (types 2, 73, 104) and every other object
// are skipped and counted by kind. A damaged object is skipped as malformed and the reader
// looks for the next "LOBJ"; an object the file's end cuts short counts as truncated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "traffic/blf_stream.h"
#include "traffic/source_frame.h"
#include "traffic/trace_format.h"

namespace cansim {

class BlfReader {
  public:
    // The file must start with "LOGG"; it is read from its start and the caller keeps it
    // open. Null when the file header is not one; `error` then says why.
    static std::unique_ptr<BlfReader> open(std::FILE* file, std::string& error);

    // The next object as a parsed line: kFrame fills `frame`, with `parsed.timeNs` counted
    // from the file's start time; kSkipped gives the reason. False at the end of the file.
    bool next(ParsedLine& parsed, SourceFrame& frame);

    // The file header's start time in ns since the Unix epoch, its local date and time
    // taken in this machine's time zone; none when the header holds no valid date.
    std::optional<int64_t> startTimeNs() const { return m_startTimeNs; }

  private:
    explicit BlfReader(std::FILE* file) : m_stream(file) {}
    // Fills `parsed` from one object whose signature has been read.
    void readObject(ParsedLine& parsed, SourceFrame& frame);
    // The reason an object the stream cut short is skipped for: a lost container (reading
    // goes on after it) or the end of the file.
    SkipReason cutShort();

    blf::ContainerStream m_stream;
    std::optional<int64_t> m_startTimeNs;
    bool m_ended = false;
    // The last object's header was damaged: the bytes up to the next signature are its
    // own, not garbage to count again.
    bool m_afterDamage = false;
};

}  // namespace cansim
