// DBC signals as parameter CSV rows.
//
// Bit positions: the CSV numbers a signal's bits within each byte from the most
// significant one (bit 0 is the top bit of byte 0), for both byte orders; a DBC numbers
// them from the least significant one. Either way the byte is kept and the bit within it
// mirrored: s = 8 * (b / 8) + 7 - b % 8. For Intel signals b is the lowest bit, for
// Motorola signals the highest, which is what the CSV's start bit means in each order.
#include "dbc/dbc_to_csv.h"

#include <charconv>
#include <cmath>
#include <set>
#include <unordered_map>

namespace host {
namespace {

constexpr uint32_t kExtendedFlag = 0x80000000u;
constexpr double kMaxRateMs = 1000.0;  // the data source's slowest sample rate

constexpr const char* kHeader =
    "CAN ID,Frame,Mux Start Bit,Mux Length,Mux Byte Order,Parameter,Start Bit,Length,Mux ID,"
    "Signed,Float,Byte Order,Factor,Offset,Description,Format,Units,Min,Max,Identifier,"
    "Warn Min,Warn Max,Rate (ms),Sub Rate (ms)\n";

// Commas split CSV fields and the format has no quoting; line breaks end rows.
std::string field(std::string text) {
    for (char& c : text) {
        if (c == ',') {
            c = ';';
        } else if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

std::string number(double value) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : "0";
}

std::string hexId(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", id);
    return text;
}

std::string binary(uint32_t value) {
    std::string bits;
    do {
        bits.insert(bits.begin(), static_cast<char>('0' + (value & 1u)));
        value >>= 1;
    } while (value != 0);
    return bits;
}

int mirrored(int bit) {
    return 8 * (bit / 8) + 7 - bit % 8;
}

// "%.2f" for a factor of 0.01: enough decimals to show one step of the raw value.
std::string displayFormat(double factor) {
    int decimals = 0;
    for (double step = std::fabs(factor);
         decimals < 9 && step > 0.0 && std::fabs(step - std::round(step)) > 1e-9; step *= 10.0) {
        ++decimals;
    }
    return "%." + std::to_string(decimals) + "f";
}

class Converter {
  public:
    explicit Converter(const DbcImportOptions& options) : m_options(options) {}

    DbcImport run(const std::vector<DbcBus>& buses) {
        m_out.csv = kHeader;
        for (m_bus = 0; m_bus < buses.size(); ++m_bus) {
            const DbcBus& bus = buses[m_bus];
            m_out.csv += "Bus," + field(bus.name) + "\n";
            for (const DbcMessage& message : bus.dbc.messages) {
                if (message.id != kIndependentSignalsMessage) {
                    convertMessage(bus.dbc, message);
                }
            }
        }
        return std::move(m_out);
    }

  private:
    struct Placed {
        const DbcSignal* signal;
        int csvStart;
    };

    void warn(const DbcMessage& m, const DbcSignal* s, const std::string& what) {
        std::string where = "message " + m.name + " (" + hexId(m.id & ~kExtendedFlag) + ")";
        if (s != nullptr) {
            where += " signal " + s->name;
        }
        m_out.warnings.push_back(where + ": " + what);
    }

    // The CSV start bit of a signal, or -1 when the frame cannot hold it.
    int csvStart(const DbcMessage& m, const DbcSignal& s) {
        const int frameBits = 8 * std::min(m.dlc, 8);
        if (s.intel) {
            return s.startBit + s.length <= frameBits ? mirrored(s.startBit) : -1;
        }
        const int top = mirrored(s.startBit);  // sequential position of the top bit
        return top + s.length <= frameBits ? top : -1;
    }

    const MessageObservation* observation(const DbcMessage& m) const {
        if (m_bus >= m_options.observed.size()) {
            return nullptr;
        }
        const BusObservations& bus = m_options.observed[m_bus];
        const auto found = bus.find(m.id & 0x1FFFFFFFu);
        return found == bus.end() ? nullptr : &found->second;
    }

    bool usable(const DbcFile& dbc, const DbcMessage& m, const DbcSignal& s) {
        const auto type = dbc.valueTypes.find({m.id, s.name});
        if (type != dbc.valueTypes.end() && type->second != 0) {
            warn(m, &s,
                 "IEEE float signal refused: the CSV's float kind converts an integer, it "
                 "cannot read IEEE bits; left out");
            return false;
        }
        if (s.length < 1 || s.length > 32) {
            warn(m, &s,
                 std::to_string(s.length) + "-bit signal: the CSV carries 1 to 32 bits; left out");
            return false;
        }
        return true;
    }

    std::string uniqueName(const DbcMessage& m, const DbcSignal& s) {
        if (m_names.insert(s.name).second) {
            return s.name;
        }
        // Numbering goes on from the last number this base was given, not from 2, so that
        // many repeats of one name cost one lookup each, not one per earlier repeat.
        const std::string base = s.name + "_" + m.name;
        std::string name = base;
        for (int& n = m_nextNumber.try_emplace(base, 2).first->second; !m_names.insert(name).second;
             ++n) {
            name = base + "_" + std::to_string(n);
        }
        warn(m, &s, "name used before; written as " + name);
        return name;
    }

    // The message's rate: its GenMsgCycleTime, else the period the trace shows, else the
    // file's default cycle time, else the default rate; counted by where it came from.
    double rateOf(const DbcFile& dbc, const DbcMessage& m) {
        const auto cycle = dbc.cycleTimes.find(m.id);
        const MessageObservation* seen = observation(m);
        double rate = m_options.defaultRateMs;
        if (cycle != dbc.cycleTimes.end() && cycle->second > 0) {
            rate = cycle->second;
            ++m_out.rates.dbc;
        } else if (seen != nullptr && seen->periodMs) {
            rate = *seen->periodMs;
            ++m_out.rates.measured;
        } else if (dbc.defaultCycleTime && *dbc.defaultCycleTime > 0) {
            rate = *dbc.defaultCycleTime;
            ++m_out.rates.dbc;
        } else {
            ++m_out.rates.fallback;
        }
        return limitedRate(m, rate);
    }

    // A multiplexed signal comes once per turn of its page: the page's period from the
    // trace when it shows one, else the message's rate.
    std::string signalRate(const DbcMessage& m, const DbcSignal& s, const std::string& rate) {
        const MessageObservation* seen = observation(m);
        if (s.mux != DbcMux::Multiplexed || seen == nullptr) {
            return rate;
        }
        const auto page = seen->pagePeriodMs.find(s.muxValue);
        return page == seen->pagePeriodMs.end() ? rate : number(limitedRate(m, page->second));
    }

    double limitedRate(const DbcMessage& m, double rate) {
        if (rate > kMaxRateMs) {
            warn(m, nullptr,
                 "cycle time " + number(rate) +
                     " ms is slower than the data source's slowest "
                     "rate; written as 1000 ms");
            rate = kMaxRateMs;
        }
        return rate;
    }

    void convertMessage(const DbcFile& dbc, const DbcMessage& m) {
        std::vector<Placed> placed;
        const Placed* multiplexor = nullptr;
        for (const DbcSignal& s : m.signals) {
            if (!usable(dbc, m, s)) {
                continue;
            }
            const int start = csvStart(m, s);
            if (start < 0) {
                warn(m, &s,
                     "lies beyond the frame's " + std::to_string(std::min(m.dlc, 8)) +
                         " bytes (a classic frame carries at most 8); left out");
                continue;
            }
            placed.push_back({&s, start});
        }
        for (const Placed& p : placed) {
            if (p.signal->mux == DbcMux::Multiplexor && multiplexor == nullptr) {
                multiplexor = &p;
            }
        }
        if (placed.empty()) {
            return;
        }
        const std::string rate = number(rateOf(dbc, m));
        bool first = true;
        for (const Placed& p : placed) {
            const std::string muxId = muxColumn(dbc, m, *p.signal, multiplexor != nullptr);
            std::string row = first ? frameColumns(m, multiplexor) : ",,,,";
            row += "," + parameterColumns(dbc, m, p, muxId, signalRate(m, *p.signal, rate)) + "\n";
            m_out.csv += row;
            first = false;
        }
    }

    std::string frameColumns(const DbcMessage& m, const Placed* multiplexor) {
        const uint32_t id = m.id & ~kExtendedFlag;
        if ((m.id & kExtendedFlag) == 0 && id > 0x7FF) {
            warn(m, nullptr, "standard identifier above 0x7FF: taken as a 29-bit identifier");
        }
        std::string columns = hexId(id & 0x1FFFFFFFu) + "," + field(m.name);
        if (multiplexor == nullptr) {
            return columns + ",,,";
        }
        const DbcSignal& s = *multiplexor->signal;
        // The mux field's start: for LSB first the shift itself, for MSB first the same
        // position as a parameter's start bit.
        const int start = s.intel ? s.startBit : multiplexor->csvStart;
        return columns + "," + std::to_string(start) + "," + std::to_string(s.length) + "," +
               (s.intel ? "LSB_FIRST" : "MSB_FIRST");
    }

    std::string muxColumn(const DbcFile& dbc, const DbcMessage& m, const DbcSignal& s,
                          bool hasMultiplexor) {
        if (dbc.extendedMux.count({m.id, s.name}) != 0) {
            warn(m, &s,
                 "extended multiplexing (SG_MUL_VAL_) cannot be expressed; decoded by its "
                 "own multiplexer value only");
        }
        switch (s.mux) {
            case DbcMux::None:
                return "";
            case DbcMux::Multiplexor:
                return "-";
            case DbcMux::MultiplexedMultiplexor:
                warn(m, &s,
                     "extended multiplexing (a multiplexed multiplexer) cannot be "
                     "expressed; decoded by its own multiplexer value only");
                [[fallthrough]];
            case DbcMux::Multiplexed:
                if (!hasMultiplexor) {
                    warn(m, &s, "multiplexed but the message has no multiplexer; always decoded");
                    return "";
                }
                return binary(s.muxValue);
        }
        return "";
    }

    std::string parameterColumns(const DbcFile& dbc, const DbcMessage& m, const Placed& p,
                                 const std::string& muxId, const std::string& rate) {
        const DbcSignal& s = *p.signal;
        if (dbc.valueTables.count({m.id, s.name}) != 0) {
            warn(m, &s, "value table not carried over: the CSV has no text values");
        }
        double low = s.minimum;
        double high = s.maximum;
        if (low == 0.0 && high == 0.0) {
            const double span = std::ldexp(1.0, s.length);
            const double rawLow = s.isSigned ? -span / 2 : 0.0;
            const double rawHigh = s.isSigned ? span / 2 - 1 : span - 1;
            low = std::min(rawLow * s.factor, rawHigh * s.factor) + s.offset;
            high = std::max(rawLow * s.factor, rawHigh * s.factor) + s.offset;
        }
        const auto comment = dbc.comments.find({m.id, s.name});
        const std::string name = uniqueName(m, s);
        const std::string lowText = number(low);
        const std::string highText = number(high);
        return field(name) + "," + std::to_string(p.csvStart) + "," + std::to_string(s.length) +
               "," + muxId + "," + (s.isSigned ? "YES" : "NO") + ",NO," +
               (s.intel ? "LSB_FIRST" : "MSB_FIRST") + "," + number(s.factor) + "," +
               number(s.offset) + "," +
               field(comment != dbc.comments.end() ? comment->second : "") + "," +
               displayFormat(s.factor) + "," + field(s.unit) + "," + lowText + "," + highText +
               "," + field(m.name + "." + s.name) + "," + lowText + "," + highText + "," + rate +
               ",";
    }

    const DbcImportOptions& m_options;
    size_t m_bus = 0;
    DbcImport m_out;
    std::set<std::string> m_names;
    std::unordered_map<std::string, int> m_nextNumber;  // per "<signal>_<message>"
};

}  // namespace

DbcImport dbcToParameterCsv(const std::vector<DbcBus>& buses, const DbcImportOptions& options) {
    return Converter(options).run(buses);
}

}  // namespace host
