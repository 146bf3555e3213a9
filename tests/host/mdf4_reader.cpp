// MDF 4.10 by block structure, for the tests.
#include "mdf4_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace mdf4test {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("MDF check failed: " + what);
}

class Reader {
  public:
    explicit Reader(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            fail("cannot open " + path);
        }
        m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    uint64_t size() const { return m_bytes.size(); }

    uint64_t u(uint64_t at, int bytes) const {
        if (at + static_cast<uint64_t>(bytes) > m_bytes.size()) {
            fail("read past the end at " + std::to_string(at));
        }
        uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            v = (v << 8) | static_cast<uint8_t>(m_bytes[at + static_cast<uint64_t>(i)]);
        }
        return v;
    }
    double f64(uint64_t at) const { return std::bit_cast<double>(u(at, 8)); }
    std::string text(uint64_t at, size_t n) const {
        if (at + n > m_bytes.size()) {
            fail("text past the end");
        }
        return m_bytes.substr(at, n);
    }

    struct Block {
        uint64_t at = 0;
        uint64_t length = 0;
        std::vector<uint64_t> links;
        uint64_t data = 0;  // where the data section starts
        uint64_t dataSize = 0;
    };

    // Reads the block at `at`, checking its id, its place, its size and its links; `links`
    // and `dataSize` are what the block must have (dataSize 0: any).
    Block block(uint64_t at, const char* id, size_t links, uint64_t dataSize) {
        const std::string where = std::string(id) + " at " + std::to_string(at);
        if (at % 8 != 0) {
            fail(where + ": not on an 8-byte boundary");
        }
        if (text(at, 4) != id) {
            fail(where + ": id is '" + text(at, 4) + "'");
        }
        if (u(at + 4, 4) != 0) {
            fail(where + ": reserved bytes not zero");
        }
        Block b;
        b.at = at;
        b.length = u(at + 8, 8);
        const uint64_t linkCount = u(at + 16, 8);
        if (linkCount != links) {
            fail(where + ": " + std::to_string(linkCount) + " links, not " + std::to_string(links));
        }
        if (b.length < 24 + 8 * linkCount || at + b.length > size()) {
            fail(where + ": length " + std::to_string(b.length) + " does not fit");
        }
        for (uint64_t i = 0; i < linkCount; ++i) {
            const uint64_t link = u(at + 24 + 8 * i, 8);
            if (link != 0 && (link % 8 != 0 || link < 64 || link >= size())) {
                fail(where + ": link " + std::to_string(i) + " points outside the file");
            }
            b.links.push_back(link);
        }
        b.data = at + 24 + 8 * linkCount;
        b.dataSize = b.length - 24 - 8 * linkCount;
        if (dataSize != 0 && b.dataSize != dataSize) {
            fail(where + ": data of " + std::to_string(b.dataSize) + " bytes, not " +
                 std::to_string(dataSize));
        }
        // A block read twice (a shared TX) is one span.
        const auto [it, inserted] = m_spans.emplace(at, b.length);
        if (!inserted && it->second != b.length) {
            fail(where + ": read with two lengths");
        }
        return b;
    }

    // A TX or MD block's text (0: none).
    std::string textBlock(uint64_t at, const char* id = "##TX") {
        if (at == 0) {
            return "";
        }
        const Block b = block(at, id, 0, 0);
        const std::string data = text(b.data, b.dataSize);
        const size_t end = data.find('\0');
        if (end == std::string::npos) {
            fail(std::string(id) + " at " + std::to_string(at) + ": not zero-terminated");
        }
        if (data.find_first_not_of('\0', end) != std::string::npos) {
            fail(std::string(id) + " at " + std::to_string(at) + ": bytes after the text");
        }
        return data.substr(0, end);
    }

    // The unit or comment link: TX or MD.
    std::string textOrMd(uint64_t at) {
        if (at == 0) {
            return "";
        }
        return text(at, 4) == "##MD" ? textBlock(at, "##MD") : textBlock(at);
    }

    void checkNoOverlap() const {
        uint64_t end = 64;
        for (const auto& [at, length] : m_spans) {
            if (at < end) {
                fail("block at " + std::to_string(at) + " overlaps the one before");
            }
            end = at + length;
        }
    }

  private:
    std::string m_bytes;
    std::map<uint64_t, uint64_t> m_spans;
};

Value decode(const Reader& r, uint64_t record, const Channel& c) {
    Value v;
    const uint64_t at = record + c.byteOffset;
    const int bytes = static_cast<int>(c.bitCount / 8);
    if (c.bitCount % 8 != 0 || bytes < 1 || bytes > 8) {
        fail("channel " + c.name + ": bit count " + std::to_string(c.bitCount));
    }
    const uint64_t bits = r.u(at, bytes);
    switch (c.dataType) {
        case 0:  // unsigned, little-endian
            v.integer = static_cast<int64_t>(bits);
            break;
        case 2: {  // signed, little-endian
            const int shift = 64 - 8 * bytes;
            v.integer = static_cast<int64_t>(bits << shift) >> shift;
            break;
        }
        case 4:  // IEEE float, little-endian
            v.isFloat = true;
            v.real = bytes == 4 ? std::bit_cast<float>(static_cast<uint32_t>(bits))
                                : std::bit_cast<double>(bits);
            if (bytes != 4 && bytes != 8) {
                fail("channel " + c.name + ": float of " + std::to_string(bytes) + " bytes");
            }
            break;
        default:
            fail("channel " + c.name + ": data type " + std::to_string(c.dataType));
    }
    return v;
}

}  // namespace

double Conversion::apply(double x) const {
    if (type == 1) {
        return values.at(1) * x + values.at(0);
    }
    return (values.at(0) * x * x + values.at(1) * x + values.at(2)) /
           (values.at(3) * x * x + values.at(4) * x + values.at(5));
}

std::vector<double> Group::times() const {
    const auto master = std::find_if(channels.begin(), channels.end(),
                                     [](const Channel& c) { return c.type == 2; });
    std::vector<double> out;
    for (const auto& record : records) {
        out.push_back(record[static_cast<size_t>(master - channels.begin())].real);
    }
    return out;
}

size_t Group::channel(const std::string& name) const {
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].name == name) {
            return i;
        }
    }
    fail("no channel " + name + " in group " + acquisitionName);
}

File readFile(const std::string& path) {
    Reader r(path);
    File file;
    if (r.size() < 64 || r.text(0, 8) != "MDF     " || r.text(8, 8) != "4.10    " ||
        r.u(28, 2) != 410) {
        fail("identification block is not that of a finished MDF 4.10 file");
    }
    if (r.u(60, 2) != 0 || r.u(62, 2) != 0) {
        fail("the file is marked unfinished");
    }
    file.program = r.text(16, 8);

    const Reader::Block hd = r.block(64, "##HD", 6, 32);
    file.startNs = static_cast<int64_t>(r.u(hd.data, 8));
    file.timeZoneMinutes = static_cast<int16_t>(r.u(hd.data + 8, 2));
    file.daylightMinutes = static_cast<int16_t>(r.u(hd.data + 10, 2));
    file.timeFlags = static_cast<uint8_t>(r.u(hd.data + 12, 1));
    if (hd.links[1] == 0) {
        fail("HD has no file history");
    }
    const Reader::Block fh = r.block(hd.links[1], "##FH", 2, 16);
    file.historyComment = r.textBlock(fh.links[1], "##MD");

    for (uint64_t dgAt = hd.links[0]; dgAt != 0;) {
        const Reader::Block dg = r.block(dgAt, "##DG", 4, 8);
        if (r.u(dg.data, 1) != 0) {
            fail("DG record id size is not 0 (one channel group per data group)");
        }
        const Reader::Block cg = r.block(dg.links[1], "##CG", 6, 32);
        if (cg.links[0] != 0) {
            fail("more than one channel group in a data group");
        }
        Group group;
        group.acquisitionName = r.textBlock(cg.links[2]);
        const uint64_t cycles = r.u(cg.data + 8, 8);
        group.dataBytes = static_cast<uint32_t>(r.u(cg.data + 24, 4));
        group.invalidationBytes = static_cast<uint32_t>(r.u(cg.data + 28, 4));
        const uint64_t recordSize = uint64_t{group.dataBytes} + group.invalidationBytes;

        std::vector<uint64_t> vlsdData;  // the SD block of each channel, 0 for others
        std::vector<uint32_t> invalidationBits;
        int masters = 0;
        for (uint64_t cnAt = cg.links[1]; cnAt != 0;) {
            const Reader::Block cn = r.block(cnAt, "##CN", 8, 72);
            Channel c;
            c.name = r.textBlock(cn.links[2]);
            c.unit = r.textOrMd(cn.links[6]);
            c.comment = r.textOrMd(cn.links[7]);
            c.type = static_cast<uint8_t>(r.u(cn.data, 1));
            c.syncType = static_cast<uint8_t>(r.u(cn.data + 1, 1));
            c.dataType = static_cast<uint8_t>(r.u(cn.data + 2, 1));
            if (r.u(cn.data + 3, 1) != 0) {
                fail("channel " + c.name + ": bit offset");
            }
            c.byteOffset = static_cast<uint32_t>(r.u(cn.data + 4, 4));
            c.bitCount = static_cast<uint32_t>(r.u(cn.data + 8, 4));
            c.flags = static_cast<uint32_t>(r.u(cn.data + 12, 4));
            invalidationBits.push_back(static_cast<uint32_t>(r.u(cn.data + 16, 4)));
            if (c.byteOffset + c.bitCount / 8 > group.dataBytes) {
                fail("channel " + c.name + " lies outside the record's data bytes");
            }
            if ((c.flags & 0x02) != 0 && invalidationBits.back() >= 8 * group.invalidationBytes) {
                fail("channel " + c.name + ": invalidation bit outside the invalidation bytes");
            }
            if (cn.links[4] != 0) {
                const Reader::Block cc = r.block(cn.links[4], "##CC", 4, 0);
                Conversion k;
                k.type = static_cast<uint8_t>(r.u(cc.data, 1));
                const uint64_t count = r.u(cc.data + 6, 2);
                if (r.u(cc.data + 4, 2) != 0 || cc.dataSize != 24 + 8 * count ||
                    !((k.type == 1 && count == 2) || (k.type == 2 && count == 6))) {
                    fail("channel " + c.name + ": conversion is not linear or rational");
                }
                for (uint64_t i = 0; i < count; ++i) {
                    k.values.push_back(r.f64(cc.data + 24 + 8 * i));
                }
                c.conversion = k;
            }
            masters += c.type == 2 ? 1 : 0;
            if (c.type == 2 && (c.syncType != 1 || c.dataType != 4 || c.bitCount != 64)) {
                fail("master channel " + c.name + " is not a 64-bit float time");
            }
            if (c.type == 1 && (c.dataType != 7 || c.bitCount != 64 || cn.links[5] == 0)) {
                fail("variable length channel " + c.name + " is not UTF-8 text in an SD block");
            }
            vlsdData.push_back(c.type == 1 ? cn.links[5] : 0);
            group.channels.push_back(c);
            cnAt = cn.links[0];
        }
        if (masters != 1) {
            fail("channel group without exactly one master channel");
        }

        const Reader::Block dt = r.block(dg.links[2], "##DT", 0, 0);
        if (dt.dataSize != cycles * recordSize) {
            fail("DT holds " + std::to_string(dt.dataSize) + " bytes for " +
                 std::to_string(cycles) + " records of " + std::to_string(recordSize));
        }
        std::vector<Reader::Block> sd(group.channels.size());
        for (size_t i = 0; i < group.channels.size(); ++i) {
            if (vlsdData[i] != 0) {
                sd[i] = r.block(vlsdData[i], "##SD", 0, 0);
            }
        }
        for (uint64_t n = 0; n < cycles; ++n) {
            const uint64_t record = dt.data + n * recordSize;
            std::vector<Value> values;
            for (size_t i = 0; i < group.channels.size(); ++i) {
                const Channel& c = group.channels[i];
                Value v;
                if (c.type == 1) {
                    const uint64_t offset = r.u(record + c.byteOffset, 8);
                    if (offset + 4 > sd[i].dataSize) {
                        fail("text offset outside the SD block");
                    }
                    const uint64_t length = r.u(sd[i].data + offset, 4);
                    if (offset + 4 + length > sd[i].dataSize) {
                        fail("text outside the SD block");
                    }
                    v.text = r.text(sd[i].data + offset + 4, length);
                } else {
                    v = decode(r, record, c);
                }
                if ((c.flags & 0x02) != 0) {
                    const uint32_t bit = invalidationBits[i];
                    v.valid = ((r.u(record + group.dataBytes + bit / 8, 1) >> (bit % 8)) & 1) == 0;
                }
                values.push_back(v);
            }
            group.records.push_back(values);
        }
        file.groups.push_back(std::move(group));
        dgAt = dg.links[0];
    }
    r.checkNoOverlap();
    return file;
}

}  // namespace mdf4test
