// Splitting lines into fields, and row classification on top of it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "params/csv_line.h"
#include "params/csv_rows.h"

namespace {

// Counts the allocations made while a scope asks for it.
std::atomic<bool> g_countAllocations{false};
std::atomic<size_t> g_allocations{0};

}  // namespace

// The replacement pair allocates with malloc and frees with free; GCC cannot see that the
// two belong together once operator new is inlined into the callers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    if (g_countAllocations.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

std::string Numbered(int count) {
    std::string line;
    for (int i = 0; i < count; ++i) {
        line += (i == 0 ? "f" : ",f") + std::to_string(i);
    }
    return line;
}

TEST(SplitLine, ShortLineLeavesTheUnreachedFieldsEmpty) {
    const CTCsvFields fields = SplitLine("0x100,,,,,Speed", CTCsvFields::kMaxFields);
    EXPECT_EQ(fields.Count(), 6u);
    EXPECT_EQ(fields[0], "0x100");
    EXPECT_EQ(fields[5], "Speed");
    for (size_t i = 6; i < CTCsvFields::kMaxFields; ++i) {
        EXPECT_TRUE(fields.IsEmpty(i)) << i;
        EXPECT_STREQ(fields.CStr(i), "") << i;
    }
    EXPECT_TRUE(fields[99].empty());
}

TEST(SplitLine, LastFieldHoldsTheRestOfTheLine) {
    const CTCsvFields fields = SplitLine(Numbered(36), 30);  // 35 commas
    EXPECT_EQ(fields.Count(), 30u);
    EXPECT_EQ(fields[28], "f28");
    EXPECT_EQ(fields[29], "f29,f30,f31,f32,f33,f34,f35");
    EXPECT_STREQ(fields.CStr(29), "f29,f30,f31,f32,f33,f34,f35");
    EXPECT_STREQ(fields.CStr(28), "f28");

    const CTCsvFields twelve = SplitLine(Numbered(13), 12);
    EXPECT_EQ(twelve.Count(), 12u);
    EXPECT_EQ(twelve[10], "f10");
    EXPECT_EQ(twelve[11], "f11,f12");
}

TEST(SplitLine, KeepsBlanksAndEmptyFields) {
    const CTCsvFields fields = SplitLine(" a , b,,", 30);
    EXPECT_EQ(fields.Count(), 4u);
    EXPECT_EQ(fields[0], " a ");
    EXPECT_EQ(fields[1], " b");
    EXPECT_TRUE(fields.IsEmpty(2));
    EXPECT_TRUE(fields.IsEmpty(3));

    const CTCsvFields empty = SplitLine("", 30);
    EXPECT_EQ(empty.Count(), 1u);
    EXPECT_TRUE(empty.IsEmpty(0));

    // Field counts outside 1..30 are taken as their nearest limit.
    EXPECT_EQ(SplitLine("a,b", 0)[0], "a,b");
    EXPECT_EQ(SplitLine(Numbered(40), 99)[29], SplitLine(Numbered(40), 30)[29]);
}

TEST(SplitLine, ReusedFieldsForgetTheLongerLineBefore) {
    CTCsvFields fields;
    fields.Split(Numbered(30));
    fields.Split("a,b");
    EXPECT_EQ(fields.Count(), 2u);
    EXPECT_EQ(fields[1], "b");
    EXPECT_TRUE(fields.IsEmpty(2));
}

TEST(SplitLine, ReusedFieldsAllocateNothingOnceGrown) {
    const std::string longLine = Numbered(30) + std::string(200, 'x');
    const std::string line = Numbered(30);
    CTCsvFields fields;
    fields.Split(longLine);
    g_allocations = 0;
    g_countAllocations = true;
    for (int i = 0; i < 100; ++i) {
        fields.Split(line);
    }
    g_countAllocations = false;
    EXPECT_EQ(g_allocations.load(), 0u);
    EXPECT_EQ(fields[29], "f29");
}

struct RowCase {
    const char* line;
    bool headerSeen;
    ERowKind kind;
    uint32_t canId;
};

TEST(ClassifyRow, FrameAndContinuationRowsOnlyAfterTheHeader) {
    const RowCase cases[] = {
        {"0x1A0,,,,,Speed", true, ROW_FRAME, 0x1A0},
        {"0x,,,,,Zero", true, ROW_FRAME, 0},
        {"0x1A0,,,,,Speed", false, ROW_OTHER, 0},
        {"0x1A0,,,,,", true, ROW_OTHER, 0},
        {",,,,,Torque", true, ROW_CONTINUATION, 0},
        {" 0x1A0,,,,,Torque", true, ROW_CONTINUATION, 0},
        {"0X1A0,,,,,Torque", true, ROW_CONTINUATION, 0},
        {"0x1G0,,,,,Torque", true, ROW_CONTINUATION, 0},
        {"Unit,km,,,,Torque", true, ROW_CONTINUATION, 0},
        {"CAN ID,,,,,Name", true, ROW_CONTINUATION, 0},
        {"Bus,A,,,,Torque", true, ROW_OTHER, 0},
        {"bus,A,,,,Torque", true, ROW_CONTINUATION, 0},
        {"", true, ROW_OTHER, 0},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.line);
        uint32_t canId = 0;
        EXPECT_EQ(ClassifyRow(SplitLine(c.line, 30), c.headerSeen, canId), c.kind);
        EXPECT_EQ(canId, c.canId);
    }
}

TEST(CsvSection, BusRowsCountFromMinusOneAndParameterRowsStartBusZero) {
    CTCsvSection section;
    EXPECT_EQ(section.BusIndex(), -1);
    EXPECT_EQ(section.EnterParameterRow(), 0);
    EXPECT_EQ(section.LeaveRow(SplitLine("Bus,A", 30)), KEYWORD_BUS);
    EXPECT_EQ(section.BusIndex(), 1);
    EXPECT_FALSE(section.HeaderSeen());
    EXPECT_EQ(section.LeaveRow(SplitLine("CAN ID,x", 30)), KEYWORD_HEADER);
    EXPECT_TRUE(section.HeaderSeen());
    EXPECT_EQ(section.LeaveRow(SplitLine("Unit,km", 30)), KEYWORD_UNIT);
    EXPECT_EQ(section.LeaveRow(SplitLine("Bus ,A", 30)), KEYWORD_NONE);
    EXPECT_EQ(section.EnterParameterRow(), 1);
}

}  // namespace
