// The library exports the box's 21 entries and the three test hooks, and
// nothing else.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// Both tests check against this set: dlsym must find each name here, and the library's defined
// dynamic symbols must equal it exactly, so a new export must be listed here as well.
const std::set<std::string> Expected = {
    "GetVersion", "GetNumPorts",  "GetPortName", "Connect",      "Disconnect",       "GetFirmware",
    "SetReadMode", "SetEnables",  "SetLevels",   "SetCycleTime", "SPIWR",            "SPIW",
    "GetResetFB", "GetLines",     "SetReady",    "GetDefaults",  "GetCycleTime",     "SetLEDs",
    "SetLines",   "Delay",        "CheckSerialPorts", "QuorvelSimMicros", "QuorvelSimRestart",
    "QuorvelSimSaves"};

void* Library() {
  // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here instead of at
  // a later call.
  void* Handle = dlopen("Quorvel.dll", RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(Handle, nullptr) << dlerror();
  return Handle;
}

// Every defined symbol in the file's dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& File) {
  std::ifstream In(File, std::ios::binary);
  std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::set<std::string> Names;
  // A file shorter than an ELF header, including one that could not be opened, gives an empty set,
  // which the caller's ASSERT_FALSE then reports.
  if (Bytes.size() < sizeof(Elf64_Ehdr)) return Names;
  const auto* Header = reinterpret_cast<const Elf64_Ehdr*>(Bytes.data());
  const auto* Sections = reinterpret_cast<const Elf64_Shdr*>(Bytes.data() + Header->e_shoff);
  for (int i = 0; i < Header->e_shnum; ++i) {
    if (Sections[i].sh_type != SHT_DYNSYM) continue;
    // A dynamic symbol section's sh_link names its string table section, and each st_name is an
    // offset into that table.
    const char* Strings = Bytes.data() + Sections[Sections[i].sh_link].sh_offset;
    const auto* Symbols = reinterpret_cast<const Elf64_Sym*>(Bytes.data() + Sections[i].sh_offset);
    const size_t Count = Sections[i].sh_size / sizeof(Elf64_Sym);
    // Entry 0 of a symbol table is the reserved null symbol, so counting starts at 1.
    for (size_t s = 1; s < Count; ++s) {
      // Undefined entries are imports from other libraries, not exports, and local bindings are
      // skipped as well.
      if (Symbols[s].st_shndx == SHN_UNDEF) continue;
      const unsigned Binding = ELF64_ST_BIND(Symbols[s].st_info);
      if (Binding != STB_GLOBAL && Binding != STB_WEAK && Binding != STB_GNU_UNIQUE) continue;
      Names.insert(Strings + Symbols[s].st_name);
    }
  }
  return Names;
}

TEST(BoxExports, EveryEntryResolvesByName) {
  void* Handle = Library();
  ASSERT_NE(Handle, nullptr);
  for (const std::string& Name : Expected) EXPECT_NE(dlsym(Handle, Name.c_str()), nullptr) << Name;
}

TEST(BoxExports, NothingElseIsExported) {
  void* Handle = Library();
  ASSERT_NE(Handle, nullptr);
  Dl_info Info{};
  // dladdr on a resolved entry gives the path the loader actually opened, which the raw ELF read
  // then uses.
  ASSERT_NE(dladdr(dlsym(Handle, "Connect"), &Info), 0);
  std::set<std::string> Defined = DefinedDynamicSymbols(Info.dli_fname);
  ASSERT_FALSE(Defined.empty()) << Info.dli_fname;
  EXPECT_EQ(Defined, Expected);
}

}  // namespace
