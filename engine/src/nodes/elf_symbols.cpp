#include "nodes/elf_symbols.hpp"

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace plix::nodes {

namespace {

// Bounded reads from the file: every offset and size comes from the file itself, so each one is
// checked against the file's length before it is used.
class FileReader {
public:
    explicit FileReader(const std::string& path) : in_(path, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            auto end = in_.tellg();
            size_ = end < 0 ? 0 : static_cast<uint64_t>(end);
        }
    }
    bool ok() const { return static_cast<bool>(in_); }
    uint64_t size() const { return size_; }
    bool read(uint64_t offset, void* out, uint64_t length) {
        if (offset > size_ || length > size_ - offset) return false;
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(length));
        return static_cast<uint64_t>(in_.gcount()) == length;
    }

private:
    std::ifstream in_;
    uint64_t size_ = 0;
};

template <class Ehdr, class Shdr, class Sym>
std::vector<std::string> scan(FileReader& f, const std::vector<std::string_view>& names) {
    std::vector<std::string> found;
    Ehdr eh;
    if (!f.read(0, &eh, sizeof eh)) return found;
    if (eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0) return found;
    const uint64_t shnum = eh.e_shnum;
    if (shnum > 65535) return found;
    std::vector<Shdr> sections(shnum);
    if (!f.read(eh.e_shoff, sections.data(), shnum * sizeof(Shdr))) return found;
    for (const auto& sec : sections) {
        if (sec.sh_type != SHT_DYNSYM) continue;
        if (sec.sh_link >= shnum || sec.sh_entsize != sizeof(Sym)) continue;
        const Shdr& strtab = sections[sec.sh_link];
        if (strtab.sh_type != SHT_STRTAB) continue;
        if (strtab.sh_size > f.size() || sec.sh_size > f.size()) continue;
        std::vector<char> strings(strtab.sh_size);
        if (!strings.empty() && !f.read(strtab.sh_offset, strings.data(), strings.size())) continue;
        uint64_t count = sec.sh_size / sizeof(Sym);
        std::vector<Sym> syms(count);
        if (count && !f.read(sec.sh_offset, syms.data(), count * sizeof(Sym))) continue;
        for (const auto& s : syms) {
            if (s.st_shndx == SHN_UNDEF || s.st_name >= strings.size()) continue;
            const char* start = strings.data() + s.st_name;
            size_t max_len = strings.size() - s.st_name;
            size_t len = strnlen(start, max_len);
            if (len == max_len) continue;  // not terminated inside the table
            std::string_view name(start, len);
            for (auto want : names)
                if (name == want) found.emplace_back(want);
        }
    }
    return found;
}

}  // namespace

std::vector<std::string> exported_symbols_among(const std::string& file, const std::vector<std::string_view>& names) {
    // Opening a FIFO or a device named like a plug-in would block the loader until something
    // writes to it; only a regular file can be a library.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return {};
    FileReader f(file);
    if (!f.ok()) return {};
    unsigned char ident[EI_NIDENT];
    if (!f.read(0, ident, sizeof ident)) return {};
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return {};
    if (ident[EI_DATA] != ELFDATA2LSB) return {};  // the hosts this runs on are little-endian
    if (ident[EI_CLASS] == ELFCLASS64) return scan<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(f, names);
    if (ident[EI_CLASS] == ELFCLASS32) return scan<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(f, names);
    return {};
}

}  // namespace plix::nodes
