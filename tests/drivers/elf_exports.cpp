// A minimal reader of an ELF64 file's dynamic symbol table.
#include "export_table.h"

#include <elf.h>

#include <cstring>
#include <vector>

#include "binary_file.h"

namespace cansimtest {

std::set<std::string> definedExports(const std::string& path, std::string& error) {
    const std::vector<char> file = readBinaryFile(path);
    Elf64_Ehdr header{};
    if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        error = path + " is not an ELF64 file";
        return {};
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!readAt(file, header.e_shoff + i * header.e_shentsize, sections[i])) {
            error = "truncated section table";
            return {};
        }
    }
    std::set<std::string> names;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) {
            continue;
        }
        const Elf64_Shdr& strings = sections[section.sh_link];
        if (strings.sh_offset > file.size() || file.size() - strings.sh_offset < strings.sh_size) {
            error = "string table outside the file";
            return {};
        }
        for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol{};
            if (!readAt(file, section.sh_offset + at, symbol) || symbol.st_shndx == SHN_UNDEF ||
                symbol.st_name >= strings.sh_size) {
                continue;
            }
            const int binding = ELF64_ST_BIND(symbol.st_info);
            if (binding != STB_GLOBAL && binding != STB_WEAK) {
                continue;
            }
            const char* name = file.data() + strings.sh_offset + symbol.st_name;
            names.insert(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)));
        }
    }
    return names;
}

}  // namespace cansimtest
