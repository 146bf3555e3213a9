// The log containers of a BLF file read as one stream of objects.
#include "traffic/blf_stream.h"

#include <algorithm>

namespace cansim::blf {
namespace {

constexpr std::size_t kContainerHeaderSize = 16;
constexpr uint16_t kStored = 0;
constexpr uint16_t kZlib = 2;

}  // namespace

uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(u16(p)) | (static_cast<uint32_t>(u16(p + 2)) << 16);
}

uint64_t u64(const uint8_t* p) {
    return static_cast<uint64_t>(u32(p)) | (static_cast<uint64_t>(u32(p + 4)) << 32);
}

ObjectHeader readObjectHeader(const uint8_t* afterSignature) {
    return {u16(afterSignature), u16(afterSignature + 2), u32(afterSignature + 4),
            u32(afterSignature + 8)};
}

ContainerStream::ContainerStream(std::FILE* file) : m_file(file) {}

ContainerStream::~ContainerStream() {
    if (m_zlibReady) {
        inflateEnd(&m_zlib);
    }
}

std::size_t ContainerStream::read(uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n && refill()) {
        const std::size_t take = std::min(n - done, m_outEnd - m_outPos);
        std::copy_n(m_out.data() + m_outPos, take, out + done);
        m_outPos += take;
        done += take;
    }
    return done;
}

uint64_t ContainerStream::skip(uint64_t n) {
    uint64_t done = 0;
    while (done < n && refill()) {
        const uint64_t take = std::min<uint64_t>(n - done, m_outEnd - m_outPos);
        m_outPos += static_cast<std::size_t>(take);
        done += take;
    }
    return done;
}

bool ContainerStream::takeSkipped(SkipReason& reason) {
    for (std::size_t i = 0; i < m_skipped.size(); ++i) {
        if (m_skipped[i] != 0) {
            --m_skipped[i];
            reason = static_cast<SkipReason>(i);
            return true;
        }
    }
    return false;
}

void ContainerStream::noteSkipped(SkipReason reason) {
    ++m_skipped[static_cast<std::size_t>(reason)];
}

bool ContainerStream::refill() {
    while (m_outPos == m_outEnd) {
        if (m_break) {
            return false;
        }
        if (m_method == Method::kNone) {
            if (m_fileEnded || !openContainer()) {
                return false;
            }
            continue;  // opening it may have broken the stream
        }
        m_outPos = m_outEnd = 0;
        if (!produce()) {
            // Compressed bytes after the end of the zlib stream are not the log's.
            m_fileEnded = m_fileEnded || !skipFile(m_inLeft + m_padding);
            m_inLeft = 0;
            m_method = Method::kNone;
        }
    }
    return true;
}

bool ContainerStream::skipFile(uint64_t n) {
    while (n > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(n, m_in.size()));
        const std::size_t got = std::fread(m_in.data(), 1, want, m_file);
        n -= got;
        if (got < want) {
            return false;
        }
    }
    return true;
}

std::size_t ContainerStream::readContainerBytes(uint8_t* out, std::size_t n) {
    n = static_cast<std::size_t>(std::min<uint64_t>(n, m_inLeft));
    const std::size_t got = std::fread(out, 1, n, m_file);
    m_inLeft -= got;
    if (got < n) {
        m_fileEnded = true;
        m_inLeft = 0;
    }
    return got;
}

bool ContainerStream::openContainer() {
    const auto nextFileByte = [this](uint8_t& byte) {
        const int c = std::getc(m_file);
        byte = static_cast<uint8_t>(c);
        return c != EOF;
    };
    for (;;) {
        std::array<uint8_t, 4> window{};
        const std::size_t got = std::fread(window.data(), 1, window.size(), m_file);
        bool garbage = false;
        const bool found = got == window.size() && findSignature(window, nextFileByte, garbage);
        if (garbage) {
            lose();
        }
        uint8_t rest[kObjectHeaderSize - 4];
        const bool whole = found && std::fread(rest, 1, sizeof rest, m_file) == sizeof rest;
        if (!whole) {
            // The end of the file; the file cut inside an object header is worth a note.
            if (found || (got != 0 && got < window.size() && window != decltype(window){})) {
                noteSkipped(SkipReason::kTruncated);
            }
            m_fileEnded = true;
            return false;
        }
        const ObjectHeader header = readObjectHeader(rest);
        if (header.objectType != kLogContainer) {
            if (header.objectSize < kObjectHeaderSize) {
                lose();  // no size to pass over: look for the next one
                continue;
            }
            noteSkipped(SkipReason::kOtherEvent);
            if (!skipFile(header.objectSize - kObjectHeaderSize + header.objectSize % 4)) {
                m_fileEnded = true;
                return false;
            }
            continue;
        }
        if (header.headerSize < kObjectHeaderSize ||
            header.objectSize < uint64_t{header.headerSize} + kContainerHeaderSize) {
            lose();
            continue;
        }
        uint8_t container[kContainerHeaderSize];
        if (!skipFile(header.headerSize - kObjectHeaderSize) ||
            std::fread(container, 1, sizeof container, m_file) < sizeof container) {
            noteSkipped(SkipReason::kTruncated);
            m_fileEnded = true;
            return false;
        }
        const uint16_t method = u16(container);
        const uint64_t dataSize = header.objectSize - header.headerSize - kContainerHeaderSize;
        m_padding = header.objectSize % 4;
        m_inLeft = dataSize;
        if (method == kStored) {
            m_method = Method::kStored;
            return true;
        }
        if (method == kZlib) {
            m_zlibReady =
                m_zlibReady ? inflateReset(&m_zlib) == Z_OK : inflateInit(&m_zlib) == Z_OK;
            if (m_zlibReady) {
                m_method = Method::kDeflate;
                m_outLeft = u32(container + 8);
                m_streamEnded = false;
                m_zlib.avail_in = 0;
                return true;
            }
        }
        lose();  // a compression this reader does not know
        if (!skipFile(dataSize + m_padding)) {
            m_fileEnded = true;
            return false;
        }
    }
}

bool ContainerStream::produce() {
    if (m_method == Method::kStored) {
        m_outEnd = readContainerBytes(m_out.data(), m_out.size());
        return m_outEnd != 0;
    }
    if (m_streamEnded) {
        if (m_outLeft != 0) {
            lose();  // fewer bytes than the container declared
        }
        return false;
    }
    return inflateSome();
}

bool ContainerStream::inflateSome() {
    for (;;) {
        if (m_zlib.avail_in == 0 && m_inLeft > 0) {
            m_zlib.next_in = m_in.data();
            m_zlib.avail_in = static_cast<uInt>(readContainerBytes(m_in.data(), m_in.size()));
        }
        // Past the declared size, one byte of room shows whether the stream holds more.
        uint8_t beyond = 0;
        const bool full = m_outLeft == 0;
        const std::size_t room =
            full ? 1 : static_cast<std::size_t>(std::min<uint64_t>(m_out.size(), m_outLeft));
        m_zlib.next_out = full ? &beyond : m_out.data();
        m_zlib.avail_out = static_cast<uInt>(room);
        const int status = inflate(&m_zlib, Z_NO_FLUSH);
        const std::size_t produced = room - m_zlib.avail_out;
        if (full && produced != 0) {
            lose();  // more than the container declared
            return false;
        }
        m_outLeft -= produced;
        m_outEnd = produced;
        if (status == Z_STREAM_END) {
            m_streamEnded = true;  // what it gave is used; the next call finds the end
            return produced != 0 || produce();
        }
        if (status == Z_OK) {
            if (produced != 0) {
                return true;
            }
            continue;
        }
        if (status != Z_BUF_ERROR) {
            lose();  // not a zlib stream, or a damaged one
            m_outEnd = 0;
            return false;
        }
        // No progress: the container's data ended before its stream did. At the file's
        // end that is a cut file, which the reader of the objects sees for itself.
        if (produced == 0 && !m_fileEnded) {
            lose();
        }
        return produced != 0;
    }
}

void ContainerStream::lose() {
    noteSkipped(SkipReason::kMalformed);
    m_break = true;
}

bool ContainerStream::resumeAfterBreak() {
    const bool broken = m_break;
    m_break = false;
    return broken;
}

}  // namespace cansim::blf
