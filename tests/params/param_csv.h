// Helpers for the parameter tests: parameter CSV rows written from named columns, and the
// messages of a diagnostic log file without their time stamps.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace paramtest {

// One parameter row; the defaults make an unsigned 8-bit parameter at 10 ms.
struct ParamRow {
    std::string canId{};  // column 0: "0x…" for a frame row, empty for a continuation row
    std::string name{};   // column 5
    std::string startBit = "0";
    std::string bitLength = "8";
    std::string muxId{};
    std::string isSigned = "NO";
    std::string isFloat = "NO";
    std::string byteOrder{};
    std::string factor = "1";
    std::string offset = "0";
    std::string description{};
    std::string format = "%d";
    std::string units{};
    std::string min = "0";
    std::string max = "255";
    std::string identifier{};  // column 19
    std::string min2 = "0";
    std::string max2 = "0";
    std::string rate = "10";
    std::string subRate{};
    std::string muxStartBit{};  // columns 2 to 4, read on frame rows
    std::string muxBitLength{};
    std::string muxByteOrder{};

    std::string Line() const;
};

std::string BusRow(const std::string& name);
std::string UnitRow(const std::string& name);
std::string HeaderRow();
// The lines joined with LF, each terminated.
std::string Csv(std::initializer_list<std::string> lines);
std::string Csv(const std::vector<std::string>& lines);

// The messages of a log file, in order, without the leading line break and time stamp.
std::vector<std::string> LogMessages(const std::string& logPath);

}  // namespace paramtest
