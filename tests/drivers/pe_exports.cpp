// A minimal reader of a PE file's export directory (what `objdump -p` lists under the
// name pointer table). Offsets are those of the published PE/COFF format.
#include <cstdint>
#include <vector>

#include "binary_file.h"
#include "export_table.h"

namespace cansimtest {
namespace {

constexpr std::size_t kNewHeaderOffsetAt = 0x3c;
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kOptionalHeader32 = 0x10b;
constexpr uint16_t kOptionalHeader64 = 0x20b;
// Where the data directories start inside the optional header.
constexpr std::size_t kDirectoriesAt32 = 96;
constexpr std::size_t kDirectoriesAt64 = 112;
constexpr std::size_t kSectionHeaderSize = 40;

struct Section {
    uint32_t virtualSize;
    uint32_t virtualAddress;
    uint32_t rawSize;
    uint32_t rawOffset;
};

// The file offset of a relative virtual address; 0 when no section holds it.
std::size_t fileOffset(const std::vector<Section>& sections, uint32_t rva) {
    for (const Section& section : sections) {
        const uint32_t size =
            section.virtualSize > section.rawSize ? section.virtualSize : section.rawSize;
        if (rva >= section.virtualAddress && rva - section.virtualAddress < size) {
            return std::size_t{section.rawOffset} + (rva - section.virtualAddress);
        }
    }
    return 0;
}

}  // namespace

std::set<std::string> definedExports(const std::string& path, std::string& error) {
    const std::vector<char> file = readBinaryFile(path);
    uint32_t peAt = 0;
    uint32_t signature = 0;
    uint16_t sectionCount = 0;
    uint16_t optionalSize = 0;
    uint16_t magic = 0;
    if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z' ||
        !readAt(file, kNewHeaderOffsetAt, peAt) || !readAt(file, peAt, signature) ||
        signature != kPeSignature || !readAt(file, peAt + 6, sectionCount) ||
        !readAt(file, peAt + 20, optionalSize) || !readAt(file, peAt + 24, magic) ||
        (magic != kOptionalHeader32 && magic != kOptionalHeader64)) {
        error = path + " is not a PE file";
        return {};
    }
    const std::size_t optionalAt = std::size_t{peAt} + 24;
    uint32_t exportRva = 0;
    const std::size_t directories =
        magic == kOptionalHeader32 ? kDirectoriesAt32 : kDirectoriesAt64;
    if (!readAt(file, optionalAt + directories, exportRva)) {
        error = "truncated optional header";
        return {};
    }
    std::vector<Section> sections(sectionCount);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::size_t at = optionalAt + optionalSize + i * kSectionHeaderSize;
        if (!readAt(file, at + 8, sections[i])) {
            error = "truncated section table";
            return {};
        }
    }
    std::set<std::string> names;
    const std::size_t directoryAt = fileOffset(sections, exportRva);
    uint32_t nameCount = 0;
    uint32_t namesRva = 0;
    if (exportRva == 0 || directoryAt == 0) {
        return names;  // no export directory: nothing exported
    }
    if (!readAt(file, directoryAt + 24, nameCount) || !readAt(file, directoryAt + 32, namesRva)) {
        error = "truncated export directory";
        return {};
    }
    const std::size_t pointersAt = fileOffset(sections, namesRva);
    for (uint32_t i = 0; i < nameCount; ++i) {
        uint32_t nameRva = 0;
        const std::size_t nameAt = readAt(file, pointersAt + 4 * std::size_t{i}, nameRva)
                                       ? fileOffset(sections, nameRva)
                                       : 0;
        if (nameAt == 0 || nameAt >= file.size()) {
            error = "export name outside the file";
            return {};
        }
        const char* name = file.data() + nameAt;
        names.insert(std::string(name, strnlen(name, file.size() - nameAt)));
    }
    return names;
}

}  // namespace cansimtest
