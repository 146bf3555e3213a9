#include "param_csv.h"

#include "temp_dir.h"

namespace paramtest {

std::string ParamRow::Line() const {
    const std::string columns[] = {
        canId, "",       muxStartBit, muxBitLength, muxByteOrder, name,   startBit,    bitLength,
        muxId, isSigned, isFloat,     byteOrder,    factor,       offset, description, format,
        units, min,      max,         identifier,   min2,         max2,   rate,        subRate,
    };
    std::string line;
    for (const std::string& column : columns) {
        if (&column != &columns[0]) {
            line += ',';
        }
        line += column;
    }
    return line;
}

std::string BusRow(const std::string& name) {
    return "Bus," + name;
}

std::string UnitRow(const std::string& name) {
    return "Unit," + name;
}

std::string HeaderRow() {
    return "CAN ID,Bus,Mux start,Mux length,Mux order,Name,Start,Length,Mux ID,Signed,Float,"
           "Order,Factor,Offset,Description,Format,Units,Min,Max,Identifier,Min 2,Max 2,Rate,"
           "Sub rate";
}

std::string Csv(std::initializer_list<std::string> lines) {
    return Csv(std::vector<std::string>(lines));
}

std::string Csv(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

std::vector<std::string> LogMessages(const std::string& logPath) {
    // "\r\n" + "Fri Dec 04 2026 20:11:44.007 " + message, per line.
    constexpr size_t kStampLength = 29;
    const std::string text = testsupport::ReadFile(logPath);
    std::vector<std::string> messages;
    size_t start = text.find("\r\n");
    while (start != std::string::npos) {
        const size_t next = text.find("\r\n", start + 2);
        const std::string line = text.substr(
            start + 2, next == std::string::npos ? std::string::npos : next - start - 2);
        messages.push_back(line.size() >= kStampLength ? line.substr(kStampLength) : line);
        start = next;
    }
    return messages;
}

}  // namespace paramtest
