// The objects of a BLF log travel inside log containers: top-level objects of type 10 whose
// data (after a 16-byte container header: compression method, reserved, uncompressed size)
// is either stored as it is (method 0) or zlib-compressed (method 2). Together the
// containers' data form one stream of objects, and an object may begin in one container
// and end in the next. ContainerStream reads that stream in fixed-size pieces, so a log of
// any size, and a container of any declared size, is read in constant memory.
//
// Every object, top-level or inside the stream, starts with the same 16-byte header:
// "LOBJ", header size (u16), header version (u16), object size (u32, header included),
// object type (u32); padding of (object size % 4) bytes follows the object. All numbers
// are little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include <zlib.h>
#include "traffic/trace_format.h"

namespace cansim::blf {

constexpr std::size_t kObjectHeaderSize = 16;
constexpr uint32_t kLogContainer = 10;

// Little-endian fields of a buffer the caller has checked is long enough.
uint16_t u16(const uint8_t* p);
uint32_t u32(const uint8_t* p);
uint64_t u64(const uint8_t* p);

struct ObjectHeader {
    uint16_t headerSize = 0;
    uint16_t headerVersion = 0;
    uint32_t objectSize = 0;
    uint32_t objectType = 0;
};
// Reads the 12 bytes after the signature.
ObjectHeader readObjectHeader(const uint8_t* afterSignature);

// Finds the next object signature in a byte source: `window` holds the 4 bytes read last,
// and `nextByte(uint8_t&)` gives one more (false at the end). True when the window holds
// "LOBJ"; `garbage` tells whether a byte other than zero (padding) was passed over.
template <typename NextByte>
bool findSignature(std::array<uint8_t, 4>& window, NextByte nextByte, bool& garbage) {
    garbage = false;
    while (!(window[0] == 'L' && window[1] == 'O' && window[2] == 'B' && window[3] == 'J')) {
        garbage = garbage || window[0] != 0;
        uint8_t next = 0;
        if (!nextByte(next)) {
            garbage = garbage || window[1] != 0 || window[2] != 0 || window[3] != 0;
            return false;
        }
        window = {window[1], window[2], window[3], next};
    }
    return true;
}

class ContainerStream {
  public:
    // `file` is positioned after the file header; the caller keeps it open.
    explicit ContainerStream(std::FILE* file);
    ~ContainerStream();
    ContainerStream(const ContainerStream&) = delete;
    ContainerStream& operator=(const ContainerStream&) = delete;

    // Up to `n` bytes of the object stream; fewer only at its end.
    std::size_t read(uint8_t* out, std::size_t n);
    bool readByte(uint8_t& out) { return read(&out, 1) == 1; }
    // Passes over `n` bytes; the number passed over, fewer only at the end.
    uint64_t skip(uint64_t n);

    // What the stream passed over on its own since the last call, one at a time: a top-level
    // object that is no container (kOtherEvent), a container it could not read or garbage
    // between top-level objects (kMalformed), a container header cut by the file's end
    // (kTruncated). False when nothing is left to report.
    bool takeSkipped(SkipReason& reason);
    // Adds to what takeSkipped reports, for the reader of the stream's objects.
    void noteSkipped(SkipReason reason);

    // A container that could not be read whole (corrupt, of an unknown compression, not
    // its declared size) breaks the stream: reads stop short there as at the end, so that
    // an object cut by the loss is not completed with the next container's bytes. True
    // when a short read was such a break; reading then goes on after it.
    bool resumeAfterBreak();

  private:
    // Makes m_out hold at least one byte; false at the end of the file.
    bool refill();
    // Reads top-level objects up to the next container it can read; false at the end.
    bool openContainer();
    // Fills m_out from the open container; false when the container is used up.
    bool produce();
    bool inflateSome();
    // Counts the open container's loss and breaks the stream.
    void lose();
    // Reads from the file, at most what the container has left.
    std::size_t readContainerBytes(uint8_t* out, std::size_t n);
    // Passes over `n` bytes of the file; false when the file ended first.
    bool skipFile(uint64_t n);

    enum class Method : uint8_t { kNone, kStored, kDeflate };

    std::FILE* m_file;
    bool m_fileEnded = false;
    Method m_method = Method::kNone;
    uint64_t m_inLeft = 0;   // bytes of the open container's data not yet read from the file
    uint64_t m_outLeft = 0;  // bytes the open container may still give (its declared size)
    uint32_t m_padding = 0;  // after the open container's data
    z_stream m_zlib{};
    bool m_zlibReady = false;
    bool m_streamEnded = false;  // the open zlib container's stream is complete
    bool m_break = false;
    std::array<uint8_t, 16384> m_in{};
    std::array<uint8_t, 65536> m_out{};
    std::size_t m_outPos = 0;
    std::size_t m_outEnd = 0;
    std::array<uint64_t, static_cast<std::size_t>(SkipReason::kCount)> m_skipped{};
};

}  // namespace cansim::blf
