#include "crash/elf_symbols.hpp"

#include <elf.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/demangle.hpp"
#include "common/posix_file.hpp"

namespace crash {
namespace {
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
// its size, since the file on disk may be anything by the time it is read, and every field is
// copied out, since nothing keeps its offsets aligned.
class ElfFile {
 public:
  // Maps the regular file open as `fd`, whose status is `st`.
  ElfFile(int fd, const struct stat& st) {
    if (st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const unsigned char*>(p);
        size_ = static_cast<size_t>(st.st_size);
      }
    }
    if (!data_ || size_ < sizeof(Elf64_Ehdr) || std::memcmp(data_, ELFMAG, SELFMAG) != 0 ||
        data_[EI_CLASS] != ELFCLASS64 || data_[EI_DATA] != ELFDATA2LSB)
      return;
    header_ = *read<Elf64_Ehdr>(0);
    valid_ = true;
    uint64_t low = std::numeric_limits<uint64_t>::max();
    for (uint16_t i = 0; i < header_.e_phnum; ++i) {
      auto ph = program_header(i);
      if (ph && ph->p_type == PT_LOAD && ph->p_vaddr < low) low = ph->p_vaddr;
    }
    load_base_ = low == std::numeric_limits<uint64_t>::max() ? 0 : low;
  }
  ~ElfFile() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
  }
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;

  bool valid() const { return valid_; }

  // Lowest virtual address of a loaded segment: where the image's addresses start.
  uint64_t load_base() const { return load_base_; }

  const std::string& build_id() {
    if (build_id_) return *build_id_;
    build_id_.emplace();
    for (uint16_t i = 0; i < header_.e_phnum && build_id_->empty(); ++i) {
      auto ph = program_header(i);
      if (ph && ph->p_type == PT_NOTE && in_range(ph->p_offset, ph->p_filesz))
        *build_id_ = build_id_in_notes({data_ + ph->p_offset, ph->p_filesz});
    }
    return *build_id_;
  }

  struct Symbol {
    std::string name;
    uint64_t value = 0;
  };

  // The function whose extent holds `vaddr`: the full symbol table when the file keeps one,
  // else the dynamic one.
  std::optional<Symbol> function_at(uint64_t vaddr) {
    for (FunctionTable* table : {&symtab_, &dynsym_}) {
      if (!table->read) *table = functions(table == &symtab_ ? SHT_SYMTAB : SHT_DYNSYM);
      if (auto symbol = table->find(vaddr, data_)) return symbol;
    }
    return std::nullopt;
  }

 private:
  struct Function {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t name = 0;  // where its name starts in the file
  };

  // The functions of one symbol table, and the stretches of addresses each holds, innermost
  // for nested ones, sorted by address: a lookup is one binary search.
  struct FunctionTable {
    static constexpr size_t kNone = static_cast<size_t>(-1);
    bool read = false;
    std::vector<Function> functions;
    std::vector<std::pair<uint64_t, size_t>> stretches;  // where it starts, whose

    std::optional<Symbol> find(uint64_t vaddr, const unsigned char* data) const {
      auto after =
          std::ranges::upper_bound(stretches, vaddr, {}, [](const auto& s) { return s.first; });
      if (after == stretches.begin() || std::prev(after)->second == kNone) return std::nullopt;
      const Function& f = functions[std::prev(after)->second];
      return Symbol{common::demangle(reinterpret_cast<const char*>(data + f.name)), f.start};
    }
  };

  // The first table of `type` whose entries and names lie in the file.
  FunctionTable functions(uint32_t type) const {
    FunctionTable table;
    table.read = true;
    for (uint16_t i = 0; i < header_.e_shnum; ++i) {
      auto sh = section(i);
      if (!sh || sh->sh_type != type || sh->sh_entsize != sizeof(Elf64_Sym)) continue;
      auto names = section(static_cast<uint16_t>(sh->sh_link));
      if (!names || !in_range(sh->sh_offset, sh->sh_size) ||
          !in_range(names->sh_offset, names->sh_size))
        continue;
      // A name ends inside the table when a NUL follows it there.
      const auto* strings = data_ + names->sh_offset;
      const void* last_nul = ::memrchr(strings, 0, names->sh_size);
      if (!last_nul) break;
      uint64_t last = static_cast<uint64_t>(static_cast<const unsigned char*>(last_nul) - strings);
      uint64_t count = sh->sh_size / sizeof(Elf64_Sym);
      for (uint64_t k = 0; k < count; ++k) {
        auto sym = read<Elf64_Sym>(sh->sh_offset + k * sizeof(Elf64_Sym));
        if (!sym) break;
        unsigned kind = ELF64_ST_TYPE(sym->st_info);
        if ((kind != STT_FUNC && kind != STT_GNU_IFUNC) || sym->st_size == 0 ||
            sym->st_shndx == SHN_UNDEF || sym->st_name > last)
          continue;
        uint64_t end = sym->st_value + sym->st_size;
        if (end < sym->st_value) end = std::numeric_limits<uint64_t>::max();
        table.functions.push_back({sym->st_value, end, names->sh_offset + sym->st_name});
      }
      break;
    }
    table.stretches = stretches(table.functions);
    return table;
  }

  // Sweeps the functions by address with the ones open at each point, innermost last; of
  // functions with one extent, the one named first in the table holds it.
  static std::vector<std::pair<uint64_t, size_t>> stretches(const std::vector<Function>& f) {
    std::vector<size_t> order(f.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::sort(order, [&](size_t a, size_t b) {
      if (f[a].start != f[b].start) return f[a].start < f[b].start;
      if (f[a].end != f[b].end) return f[a].end > f[b].end;
      return a > b;
    });
    std::vector<std::pair<uint64_t, size_t>> out;
    std::vector<size_t> open;
    auto mark = [&](uint64_t at) {
      size_t owner = open.empty() ? FunctionTable::kNone : open.back();
      if (!out.empty() && out.back().first == at)
        out.back().second = owner;
      else if (out.empty() || out.back().second != owner)
        out.emplace_back(at, owner);
    };
    size_t next = 0;
    while (next < order.size() || !open.empty()) {
      if (next < order.size() && (open.empty() || f[order[next]].start < f[open.back()].end)) {
        open.push_back(order[next++]);
        mark(f[open.back()].start);
      } else {
        uint64_t end = f[open.back()].end;
        // Those it overlapped that ended before it end with it.
        while (!open.empty() && f[open.back()].end <= end) open.pop_back();
        mark(end);
      }
    }
    return out;
  }

  bool in_range(uint64_t offset, uint64_t size) const {
    return offset <= size_ && size <= size_ - offset;
  }
  template <typename T>
  std::optional<T> read(uint64_t offset) const {
    if (!in_range(offset, sizeof(T))) return std::nullopt;
    T value;
    std::memcpy(&value, data_ + offset, sizeof value);
    return value;
  }
  std::optional<Elf64_Phdr> program_header(uint16_t index) const {
    return read<Elf64_Phdr>(header_.e_phoff + uint64_t{index} * sizeof(Elf64_Phdr));
  }
  std::optional<Elf64_Shdr> section(uint16_t index) const {
    if (index >= header_.e_shnum || header_.e_shentsize != sizeof(Elf64_Shdr)) return std::nullopt;
    return read<Elf64_Shdr>(header_.e_shoff + uint64_t{index} * sizeof(Elf64_Shdr));
  }

  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
  bool valid_ = false;
  Elf64_Ehdr header_{};
  uint64_t load_base_ = 0;
  std::optional<std::string> build_id_;
  FunctionTable symtab_;
  FunctionTable dynsym_;
};

// The files behind the modules of one stack. Many module lines may name one file, under one
// name or several: each file is read once, as reading a large library's symbols takes long.
class Files {
 public:
  // The file of `module`'s image; null when it cannot be read or now holds another build.
  ElfFile* of(const Module& module) {
    auto [known, fresh] = by_module_.try_emplace(&module, nullptr);
    if (!fresh) return known->second;
    struct stat st {};
    // The path may name a FIFO or a device: only a regular file is read.
    auto fd = common::open_regular(module.path, st);
    if (!fd) return nullptr;
    auto& file = by_identity_[{st.st_dev, st.st_ino}];
    if (!file) {
      file = std::make_unique<ElfFile>(fd->get(), st);
      ++read_;
    }
    // Replaced since, with another build: not this image.
    if (!file->valid() || (!module.build_id.empty() && file->build_id() != module.build_id))
      return nullptr;
    known->second = file.get();
    return file.get();
  }
  size_t read() const { return read_; }

 private:
  std::map<std::pair<dev_t, ino_t>, std::unique_ptr<ElfFile>> by_identity_;
  std::map<const Module*, ElfFile*> by_module_;
  size_t read_ = 0;
};

const Module* module_of(uint64_t address, std::span<const Module> modules) {
  for (const Module& m : modules)
    if (address >= m.image_addr && address - m.image_addr < m.image_size) return &m;
  return nullptr;
}
}  // namespace

std::vector<Frame> symbolize(std::span<const uint64_t> addresses, std::span<const Module> modules,
                             bool first_is_exact, size_t* files_read) {
  Files files;
  std::vector<Frame> frames;
  for (size_t i = 0; i < addresses.size(); ++i) {
    Frame frame;
    frame.instruction_addr = addresses[i];
    const Module* module = module_of(addresses[i], modules);
    if (module) {
      frame.package = module->path;
      frame.image_addr = module->image_addr;
      if (ElfFile* file = files.of(*module)) {
        uint64_t lookup = addresses[i] - (i == 0 && first_is_exact ? 0 : 1);
        uint64_t vaddr = lookup - module->image_addr + file->load_base();
        if (auto symbol = file->function_at(vaddr)) {
          frame.function = std::move(symbol->name);
          frame.symbol_addr = symbol->value - file->load_base() + module->image_addr;
        }
      }
    }
    frames.push_back(std::move(frame));
  }
  if (files_read) *files_read = files.read();
  return frames;
}

std::string build_id_in_notes(std::span<const unsigned char> notes) {
  size_t at = 0;
  while (notes.size() - at >= sizeof(Elf64_Nhdr)) {
    Elf64_Nhdr note;
    std::memcpy(&note, notes.data() + at, sizeof note);
    size_t name = at + sizeof(Elf64_Nhdr);
    size_t desc = name + ((size_t{note.n_namesz} + 3) & ~size_t{3});
    size_t next = desc + ((size_t{note.n_descsz} + 3) & ~size_t{3});
    if (next > notes.size()) break;
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
        std::memcmp(notes.data() + name, "GNU", 4) == 0)
      return hex_bytes(notes.data() + desc, note.n_descsz);
    at = next;
  }
  return {};
}

std::string file_build_id(const std::string& path) {
  struct stat st {};
  auto fd = common::open_regular(path, st);
  if (!fd) return {};
  ElfFile file(fd->get(), st);
  return file.valid() ? file.build_id() : std::string();
}
}  // namespace crash
