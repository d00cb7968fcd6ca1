/*
 * Turns raw instruction addresses into frames named by function, by reading the ELF files of the
 * loaded modules from disk. symbolize finds the module each address falls in and maps that
 * module's file once through ElfFile. It checks the file's build id against the recorded one, then
 * moves the runtime address into the file's own address space for the symbol lookup. ElfFile
 * checks every header, table and string against the mapped size. build_id_in_notes walks note data
 * for the GNU build id, which file_build_id returns for a single path.
 */
#include "shell/elf_symbols.hpp"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace shell::crash {
namespace {
// Falls back to the raw name when it is not a mangled C++ name or demangling fails.
std::string demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && out ? out : name;
  std::free(out);
  return text;
}

// Two lowercase digits per byte, high half first: bytes 0xab 0x01 give "ab01".
std::string hex_bytes(const unsigned char* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0xf];
  }
  return out;
}

// A read-only mapping of one 64-bit little-endian ELF file; every offset is checked against
// its size, since the file on disk may be anything by the time it is read.
class ElfFile {
 public:
  // valid() stays false if the file cannot be opened, is not regular, is empty, cannot be mapped,
  // or is not 64-bit little-endian ELF. A mapping made before a failed check is still released by
  // the destructor.
  explicit ElfFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const unsigned char*>(p);
        size_ = static_cast<size_t>(st.st_size);
      }
    }
    ::close(fd);
    if (!data_ || size_ < sizeof(Elf64_Ehdr) || std::memcmp(data_, ELFMAG, SELFMAG) != 0 ||
        data_[EI_CLASS] != ELFCLASS64 || data_[EI_DATA] != ELFDATA2LSB)
      return;
    header_ = at<Elf64_Ehdr>(0);
  }
  ~ElfFile() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
  }
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;

  bool valid() const { return header_ != nullptr; }

  // Lowest virtual address of a loaded segment: where the image's addresses start.
  uint64_t load_base() const {
    uint64_t low = std::numeric_limits<uint64_t>::max();
    for (uint16_t i = 0; i < header_->e_phnum; ++i) {
      const auto* ph = at<Elf64_Phdr>(header_->e_phoff + uint64_t{i} * sizeof(Elf64_Phdr));
      if (ph && ph->p_type == PT_LOAD && ph->p_vaddr < low) low = ph->p_vaddr;
    }
    // With no loadable segment, the base counts as 0.
    return low == std::numeric_limits<uint64_t>::max() ? 0 : low;
  }

  // Tries each note segment in order and returns the first GNU build id found, or an empty string.
  std::string build_id() const {
    for (uint16_t i = 0; i < header_->e_phnum; ++i) {
      const auto* ph = at<Elf64_Phdr>(header_->e_phoff + uint64_t{i} * sizeof(Elf64_Phdr));
      if (!ph || ph->p_type != PT_NOTE || !in_range(ph->p_offset, ph->p_filesz)) continue;
      std::string id = build_id_in_notes({data_ + ph->p_offset, ph->p_filesz});
      if (!id.empty()) return id;
    }
    return {};
  }

  struct Symbol {
    std::string name;
    uint64_t value = 0;
  };

  // The function whose extent holds `vaddr`: the full symbol table when the file keeps one,
  // else the dynamic one.
  std::optional<Symbol> function_at(uint64_t vaddr) const {
    // The full table is tried first; the dynamic table is searched only if no function in the full
    // table holds the address.
    for (uint32_t type : {SHT_SYMTAB, SHT_DYNSYM}) {
      for (uint16_t i = 0; i < header_->e_shnum; ++i) {
        const Elf64_Shdr* sh = section(i);
        // sh_link names the table's string section; a table whose entries are not Elf64_Sym-sized
        // is skipped.
        if (!sh || sh->sh_type != type || sh->sh_entsize != sizeof(Elf64_Sym)) continue;
        const Elf64_Shdr* names = section(static_cast<uint16_t>(sh->sh_link));
        if (!names || !in_range(sh->sh_offset, sh->sh_size) ||
            !in_range(names->sh_offset, names->sh_size))
          continue;
        uint64_t count = sh->sh_size / sizeof(Elf64_Sym);
        for (uint64_t k = 0; k < count; ++k) {
          const auto* sym = at<Elf64_Sym>(sh->sh_offset + k * sizeof(Elf64_Sym));
          unsigned kind = ELF64_ST_TYPE(sym->st_info);
          if ((kind != STT_FUNC && kind != STT_GNU_IFUNC) || sym->st_size == 0 ||
              sym->st_shndx == SHN_UNDEF)
            continue;
          // The extent is half-open: a symbol at 0x1000 with size 0x20 holds 0x1000 to 0x101f.
          if (vaddr < sym->st_value || vaddr - sym->st_value >= sym->st_size) continue;
          if (sym->st_name >= names->sh_size) continue;
          const char* name = reinterpret_cast<const char*>(data_ + names->sh_offset + sym->st_name);
          size_t max = names->sh_size - sym->st_name;
          // A name with no terminator inside the string section is skipped rather than read past
          // its end.
          if (::strnlen(name, max) == max) continue;
          return Symbol{demangle(name), sym->st_value};
        }
        // Only the first well-formed table of each kind is searched, whether or not it matched.
        break;  // one table of each kind
      }
    }
    return std::nullopt;
  }

 private:
  bool in_range(uint64_t offset, uint64_t size) const {
    // Written so that offset plus size cannot overflow: offset 10 and size 5 on a 12-byte file
    // fail, since 5 > 12 - 10.
    return offset <= size_ && size <= size_ - offset;
  }
  template <typename T>
  const T* at(uint64_t offset) const {
    return in_range(offset, sizeof(T)) ? reinterpret_cast<const T*>(data_ + offset) : nullptr;
  }
  const Elf64_Shdr* section(uint16_t index) const {
    if (index >= header_->e_shnum || header_->e_shentsize != sizeof(Elf64_Shdr)) return nullptr;
    return at<Elf64_Shdr>(header_->e_shoff + uint64_t{index} * sizeof(Elf64_Shdr));
  }

  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
  const Elf64_Ehdr* header_ = nullptr;
};

// Returns the first module whose half-open range holds the address, so of two overlapping modules
// the earlier one in the list wins.
const Module* module_of(uint64_t address, std::span<const Module> modules) {
  for (const Module& m : modules)
    if (address >= m.image_addr && address - m.image_addr < m.image_size) return &m;
  return nullptr;
}
}  // namespace

std::vector<Frame> symbolize(std::span<const uint64_t> addresses, std::span<const Module> modules,
                             bool first_is_exact) {
  // Each file is opened once for all frames that fall into it.
  std::map<const Module*, std::unique_ptr<ElfFile>> files;
  std::vector<Frame> frames;
  for (size_t i = 0; i < addresses.size(); ++i) {
    Frame frame;
    frame.instruction_addr = addresses[i];
    const Module* module = module_of(addresses[i], modules);
    if (module) {
      frame.package = module->path;
      frame.image_addr = module->image_addr;
      // A new key starts as a null pointer, which marks the file as not yet opened.
      auto& file = files[module];
      if (!file) {
        file = std::make_unique<ElfFile>(module->path);
        // A build id that differs means the file on disk is not the image that crashed. An invalid
        // ElfFile is stored in its place, so the frame keeps its module data but gets no name, and
        // the file is not opened again.
        if (file->valid() && !module->build_id.empty() && file->build_id() != module->build_id)
          file = std::make_unique<ElfFile>(std::string());  // replaced since: not this image
      }
      if (file->valid()) {
        // A return address points past its call, so one is subtracted to land inside the calling
        // instruction. Only an exact first pc is used as it is.
        uint64_t lookup = addresses[i] - (i == 0 && first_is_exact ? 0 : 1);
        // Example: address 0x7f001234, a module at 0x7f000000 and load base 0 give vaddr 0x1233
        // for a return address.
        uint64_t vaddr = lookup - module->image_addr + file->load_base();
        if (auto symbol = file->function_at(vaddr)) {
          frame.function = std::move(symbol->name);
          // Moves the symbol's file address back into the process's address space, the inverse of
          // the vaddr step.
          frame.symbol_addr = symbol->value - file->load_base() + module->image_addr;
        }
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::string build_id_in_notes(std::span<const unsigned char> notes) {
  size_t at = 0;
  while (notes.size() - at >= sizeof(Elf64_Nhdr)) {
    Elf64_Nhdr note;
    std::memcpy(&note, notes.data() + at, sizeof note);
    size_t name = at + sizeof(Elf64_Nhdr);
    // Name and descriptor are each padded to 4 bytes: n_namesz 4 stays 4, and 5 rounds up to 8.
    size_t desc = name + ((size_t{note.n_namesz} + 3) & ~size_t{3});
    size_t next = desc + ((size_t{note.n_descsz} + 3) & ~size_t{3});
    // Stops at a truncated note; because next never passes the size, the subtraction in the loop
    // condition cannot wrap.
    if (next > notes.size()) break;
    // The owner name is "GNU" with its terminator, so n_namesz must be exactly 4.
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
        std::memcmp(notes.data() + name, "GNU", 4) == 0)
      return hex_bytes(notes.data() + desc, note.n_descsz);
    at = next;
  }
  return {};
}

std::string file_build_id(const std::string& path) {
  ElfFile file(path);
  return file.valid() ? file.build_id() : std::string();
}
}  // namespace shell::crash
