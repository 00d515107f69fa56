// Build tool: gives a shared library's exports their decorated names.
//
// The engine exports its factories as "_NEW_QUORLANEDLL@0" and the like, so that a front end finds
// them by exactly those strings. ELF linkers read an '@' in a symbol name as a version suffix, so the
// library is linked with '_' in its place ("_NEW_QUORLANEDLL_0") and a SysV symbol hash table only;
// this tool then writes the '@' into the dynamic symbol names given on its command line and rebuilds
// the hash table for the new names. Only x86-64 (ELF64, little-endian) libraries are handled.
//
//   quorlane_decorate_exports LIBRARY DECORATED-NAME...
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

class Library {
 public:
  explicit Library(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  template <class T>
  T* at(uint64_t offset, uint64_t count = 1) {
    if (offset > bytes_.size() || count * sizeof(T) > bytes_.size() - offset) throw std::string("truncated file");
    return reinterpret_cast<T*>(bytes_.data() + offset);
  }
  const Elf64_Shdr* sectionOfType(uint32_t type) {
    const auto* header = at<Elf64_Ehdr>(0);
    auto* sections = at<Elf64_Shdr>(header->e_shoff, header->e_shnum);
    for (int i = 0; i < header->e_shnum; ++i)
      if (sections[i].sh_type == type) return &sections[i];
    return nullptr;
  }
  const Elf64_Shdr& section(uint32_t index) {
    const auto* header = at<Elf64_Ehdr>(0);
    if (index >= header->e_shnum) throw std::string("bad section link");
    return at<Elf64_Shdr>(header->e_shoff, header->e_shnum)[index];
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

uint32_t elfHash(const char* name) {
  uint32_t h = 0;
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    h = (h << 4) + *p;
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// Offsets of every string the dynamic linker reads from the dynamic string table.
std::set<uint64_t> referencedStrings(Library& library, const Elf64_Shdr& symbols, uint64_t symbolCount) {
  std::set<uint64_t> offsets;
  const auto* entries = library.at<Elf64_Sym>(symbols.sh_offset, symbolCount);
  for (uint64_t i = 0; i < symbolCount; ++i) offsets.insert(entries[i].st_name);
  if (const Elf64_Shdr* dynamic = library.sectionOfType(SHT_DYNAMIC)) {
    const uint64_t count = dynamic->sh_size / sizeof(Elf64_Dyn);
    const auto* tags = library.at<Elf64_Dyn>(dynamic->sh_offset, count);
    for (uint64_t i = 0; i < count; ++i) {
      const auto tag = tags[i].d_tag;
      if (tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH) offsets.insert(tags[i].d_un.d_val);
    }
  }
  if (const Elf64_Shdr* needed = library.sectionOfType(SHT_GNU_verneed)) {
    uint64_t at = needed->sh_offset;
    for (uint64_t n = 0; n < needed->sh_info; ++n) {
      const auto* file = library.at<Elf64_Verneed>(at);
      offsets.insert(file->vn_file);
      uint64_t auxAt = at + file->vn_aux;
      for (int a = 0; a < file->vn_cnt; ++a) {
        const auto* aux = library.at<Elf64_Vernaux>(auxAt);
        offsets.insert(aux->vna_name);
        auxAt += aux->vna_next;
      }
      at += file->vn_next;
    }
  }
  if (const Elf64_Shdr* defined = library.sectionOfType(SHT_GNU_verdef)) {
    uint64_t at = defined->sh_offset;
    for (uint64_t n = 0; n < defined->sh_info; ++n) {
      const auto* version = library.at<Elf64_Verdef>(at);
      uint64_t auxAt = at + version->vd_aux;
      for (int a = 0; a < version->vd_cnt; ++a) {
        const auto* aux = library.at<Elf64_Verdaux>(auxAt);
        offsets.insert(aux->vda_name);
        auxAt += aux->vda_next;
      }
      at += version->vd_next;
    }
  }
  return offsets;
}

void decorate(Library& library, const std::vector<std::string>& decoratedNames) {
  const auto* header = library.at<Elf64_Ehdr>(0);
  if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
      header->e_ident[EI_DATA] != ELFDATA2LSB)
    throw std::string("not a 64-bit little-endian ELF file");
  if (library.sectionOfType(SHT_GNU_HASH) != nullptr)
    throw std::string("link with -Wl,--hash-style=sysv: a GNU hash table cannot be rebuilt in place");
  const Elf64_Shdr* symbols = library.sectionOfType(SHT_DYNSYM);
  const Elf64_Shdr* hash = library.sectionOfType(SHT_HASH);
  if (symbols == nullptr || hash == nullptr) throw std::string("no dynamic symbols or no hash table");
  const Elf64_Shdr& strings = library.section(symbols->sh_link);
  const uint64_t symbolCount = symbols->sh_size / sizeof(Elf64_Sym);
  const auto* entries = library.at<Elf64_Sym>(symbols->sh_offset, symbolCount);
  char* text = library.at<char>(strings.sh_offset, strings.sh_size);
  const auto nameOf = [&](uint64_t offset) -> const char* {
    if (offset >= strings.sh_size || std::memchr(text + offset, 0, strings.sh_size - offset) == nullptr)
      throw std::string("bad symbol name");
    return text + offset;
  };

  const std::set<uint64_t> referenced = referencedStrings(library, *symbols, symbolCount);
  for (const std::string& decorated : decoratedNames) {
    const size_t mark = decorated.find('@');
    if (mark == std::string::npos) throw std::string("no '@' in ") + decorated;
    std::string linked = decorated;
    linked[mark] = '_';
    uint64_t first = 0;
    for (uint64_t i = 1; i < symbolCount && first == 0; ++i)
      if (linked == nameOf(entries[i].st_name)) first = entries[i].st_name;
    if (first == 0) throw std::string("no exported symbol ") + linked;
    // Another string sharing the byte (the linker merges string tails) would change with it.
    for (const uint64_t other : referenced) {
      if (other != first && other <= first + mark && other + std::strlen(nameOf(other)) > first + mark)
        throw std::string("the name ") + linked + " shares its bytes with another string";
    }
    text[first + mark] = '@';
  }

  // Rebuild the SysV hash table for the new names: nbucket, nchain, buckets, chains.
  auto* words = library.at<uint32_t>(hash->sh_offset, 2);
  const uint32_t buckets = words[0];
  const uint32_t chains = words[1];
  if (buckets == 0 || chains != symbolCount) throw std::string("unexpected hash table");
  words = library.at<uint32_t>(hash->sh_offset, 2ull + buckets + chains);
  uint32_t* bucket = words + 2;
  uint32_t* chain = bucket + buckets;
  std::fill(bucket, bucket + buckets, 0u);
  std::fill(chain, chain + chains, 0u);
  for (uint32_t i = 1; i < chains; ++i) {
    const uint32_t slot = elfHash(nameOf(entries[i].st_name)) % buckets;
    chain[i] = bucket[slot];
    bucket[slot] = i;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LIBRARY DECORATED-NAME...\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  Library library{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
  try {
    decorate(library, std::vector<std::string>(argv + 2, argv + argc));
  } catch (const std::string& error) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.c_str());
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(library.bytes().data()), static_cast<std::streamsize>(library.bytes().size()));
  return out.good() ? 0 : 1;
}
