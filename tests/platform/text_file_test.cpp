// Text files line by line: LF ends a line, a CR before it is dropped, the last line needs
// no LF, and a read error is an exception that names the file.
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/event.h"
#include "platform/framework_exception.h"
#include "temp_dir.h"

namespace {

using platform::TextFileReader;

std::vector<std::string> readAllLines(TextFileReader& reader) {
    std::vector<std::string> lines;
    std::string line;
    while (reader.readLine(line)) {
        lines.push_back(line);
    }
    return lines;
}

struct LineCase {
    std::string content;
    std::vector<std::string> lines;
};

TEST(TextFileReaderTest, SplitsLinesAtLineFeeds) {
    const LineCase cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\nlast", {"a", "last"}},
        {"", {}},
        {"\n", {""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"lone\rcr\n", {"lone\rcr"}},
        {"cr at end\r", {"cr at end\r"}},
        {std::string("nul\0inside\n", 11), {std::string("nul\0inside", 10)}},
    };
    testsupport::TempDir dir;
    for (const LineCase& c : cases) {
        auto reader = TextFileReader::open(dir.write("lines.txt", c.content));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(readAllLines(*reader), c.lines) << testing::PrintToString(c.content);
    }
}

TEST(TextFileReaderTest, SeekToStartReadsTheFileAgain) {
    testsupport::TempDir dir;
    auto reader = TextFileReader::open(dir.write("lines.txt", "one\ntwo\n"));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(readAllLines(*reader).size(), 2u);
    reader->seekToStart();
    EXPECT_EQ(readAllLines(*reader), (std::vector<std::string>{"one", "two"}));
}

TEST(TextFileReaderTest, MissingFileOpensAsNull) {
    testsupport::TempDir dir;
    EXPECT_EQ(TextFileReader::open(dir.file("absent.csv")), nullptr);
}

TEST(TextFileReaderTest, ReadErrorThrowsATextNamingTheFile) {
    testsupport::TempDir dir;
    // A directory opens for reading but every read of it fails.
    auto reader = TextFileReader::open(dir.path());
    ASSERT_NE(reader, nullptr);
    std::string line;
    try {
        reader->readLine(line);
        FAIL() << "no exception";
    } catch (const platform::FrameworkException& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find(dir.path()), std::string::npos) << text;
        EXPECT_NE(text.find(std::strerror(EISDIR)), std::string::npos) << text;
    }
}

// Neither a device that never ends nor a FIFO without a writer is read: the first would
// grow a line without end, the second would block the reader for ever.
TEST(TextFileReaderTest, OnlyRegularFilesAreRead) {
#ifdef _WIN32
    const std::vector<std::string> paths = {"NUL"};
#else
    testsupport::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> paths = {"/dev/zero", fifo};
#endif
    for (const std::string& path : paths) {
        auto reader = TextFileReader::open(path);
        ASSERT_NE(reader, nullptr) << path;
        std::string line;
        try {
            reader->readLine(line);
            ADD_FAILURE() << path << " was read";
        } catch (const platform::FrameworkException& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cannot read the file \"" + path + "\": not a regular file");
        }
    }
}

TEST(TextFileReaderTest, OverLongLineIsAnErrorNamingItsNumber) {
    testsupport::TempDir dir;
    const std::string path =
        dir.write("long.csv", "short\n" + std::string(TextFileReader::kMaxLineLength, 'x') + "\n" +
                                  std::string(TextFileReader::kMaxLineLength + 1, 'y') + "\n");
    auto reader = TextFileReader::open(path);
    ASSERT_NE(reader, nullptr);
    std::string line;
    ASSERT_TRUE(reader->readLine(line));
    ASSERT_TRUE(reader->readLine(line));
    EXPECT_EQ(line.size(), TextFileReader::kMaxLineLength);
    try {
        reader->readLine(line);
        FAIL() << "over-long line read";
    } catch (const platform::FrameworkException& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Line 3 of the file \"" + path + "\" is longer than 65536 characters");
    }
}

TEST(TextFileReaderTest, SignalledStopEndsTheReading) {
    testsupport::TempDir dir;
    auto reader = TextFileReader::open(dir.write("lines.txt", "one\ntwo\n"));
    ASSERT_NE(reader, nullptr);
    platform::Event stop(true, false);
    reader->interruptOn(stop);
    std::string line;
    ASSERT_TRUE(reader->readLine(line));
    stop.set();
    EXPECT_THROW(reader->readLine(line), platform::FrameworkException);
}

}  // namespace
