// The programs' layout (cmake/unwinder-apart.ld), on a small program linked
// with it: exceptions are still thrown and caught, and what only an
// exception runs or reads (the unwinder's code and its tables) lies in
// mappings apart from the code and data that every start runs and reads,
// so that a page fault in those does not bring the unwinder in with it.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The program's section headers and function addresses by name, and its
// loaded segments.
struct Layout {
  std::map<std::string, Elf64_Shdr> sections;
  std::map<std::string, Elf64_Addr> functions;
  std::vector<Elf64_Phdr> loads;
};

bool ReadLayout(const char* path, Layout* out) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(Elf64_Ehdr)) return false;
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return false;
  const auto at = [&file](std::size_t offset, std::size_t size) {
    return offset <= file.size() && size <= file.size() - offset;
  };
  if (!at(eh.e_phoff, std::size_t{eh.e_phnum} * sizeof(Elf64_Phdr)) ||
      !at(eh.e_shoff, std::size_t{eh.e_shnum} * sizeof(Elf64_Shdr)) || eh.e_shstrndx >= eh.e_shnum) {
    return false;
  }
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    std::memcpy(&ph, file.data() + eh.e_phoff + std::size_t(i) * sizeof ph, sizeof ph);
    if (ph.p_type == PT_LOAD) out->loads.push_back(ph);
  }
  std::vector<Elf64_Shdr> sh(eh.e_shnum);
  std::memcpy(sh.data(), file.data() + eh.e_shoff, sh.size() * sizeof(Elf64_Shdr));
  const Elf64_Shdr& names = sh[eh.e_shstrndx];
  for (const Elf64_Shdr& s : sh) {
    if (s.sh_name >= names.sh_size || !at(names.sh_offset + s.sh_name, 1)) return false;
    out->sections[file.c_str() + names.sh_offset + s.sh_name] = s;
    if (s.sh_type != SHT_SYMTAB || s.sh_link >= sh.size() || !at(s.sh_offset, s.sh_size)) continue;
    const Elf64_Shdr& strings = sh[s.sh_link];
    for (std::size_t i = 0; i < s.sh_size / sizeof(Elf64_Sym); ++i) {
      Elf64_Sym sym;
      std::memcpy(&sym, file.data() + s.sh_offset + i * sizeof sym, sizeof sym);
      if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 || sym.st_name >= strings.sh_size ||
          !at(strings.sh_offset + sym.st_name, 1)) {
        continue;
      }
      out->functions[file.c_str() + strings.sh_offset + sym.st_name] = sym.st_value;
    }
  }
  return true;
}

// The loaded segment that holds `address`, or null.
const Elf64_Phdr* SegmentOf(const Layout& layout, Elf64_Addr address) {
  for (const Elf64_Phdr& ph : layout.loads) {
    if (address >= ph.p_vaddr && address < ph.p_vaddr + ph.p_memsz) return &ph;
  }
  return nullptr;
}

TEST(UnwindLayout, AnExceptionIsCaughtThroughTheFramesOfTheProgram) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execl(UNWIND_LAYOUT_PROBE_PATH, "unwind_layout_probe", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(said, "caught: from the deepest frame\n");
}

// Two segments the kernel cannot join into one mapping: a page of addresses
// lies between them.
bool ApartFrom(const Elf64_Phdr& a, const Elf64_Phdr& b) {
  const auto page = static_cast<Elf64_Addr>(::sysconf(_SC_PAGESIZE));
  const auto end = [page](const Elf64_Phdr& p) { return (p.p_vaddr + p.p_memsz + page - 1) / page * page; };
  return a.p_vaddr >= end(b) + page || b.p_vaddr >= end(a) + page;
}

// The address of the function whose name holds `part` (a static one's name
// carries the compiler's marks), or 0.
Elf64_Addr FunctionNamed(const Layout& layout, std::string_view part) {
  for (const auto& [name, address] : layout.functions) {
    if (name.find(part) != std::string::npos) return address;
  }
  return 0;
}

TEST(UnwindLayout, TheUnwinderAndSeldomRunCodeAreMappedApartFromTheProgramsCode) {
  Layout layout;
  ASSERT_TRUE(ReadLayout(UNWIND_LAYOUT_PROBE_PATH, &layout));
  ASSERT_TRUE(layout.functions.count("main"));
  const Elf64_Phdr* code = SegmentOf(layout, layout.functions.at("main"));
  ASSERT_NE(code, nullptr);
  // The unwinder itself, the C++ runtime's personality routine and its
  // throw, and a function of the probe's own marked ZEL_SELDOM_RUN.
  for (std::string_view function : {"_Unwind_RaiseException", "__gxx_personality_v0", "__cxa_throw", "SeldomRun"}) {
    const Elf64_Addr address = FunctionNamed(layout, function);
    ASSERT_NE(address, 0u) << function;
    const Elf64_Phdr* segment = SegmentOf(layout, address);
    ASSERT_NE(segment, nullptr) << function;
    EXPECT_NE(segment->p_flags & PF_X, 0u) << function;
    EXPECT_TRUE(segment != code && ApartFrom(*segment, *code)) << function << " is mapped with main";
  }
}

TEST(UnwindLayout, TheDataEveryStartReadsIsMappedApartFromTheTables) {
  Layout layout;
  ASSERT_TRUE(ReadLayout(UNWIND_LAYOUT_PROBE_PATH, &layout));
  ASSERT_TRUE(layout.sections.count(".rodata"));
  const Elf64_Shdr& rodata = layout.sections.at(".rodata");
  const Elf64_Phdr* data_segment = SegmentOf(layout, rodata.sh_addr);
  ASSERT_NE(data_segment, nullptr);
  EXPECT_EQ(data_segment->p_flags & PF_X, 0u) << ".rodata is in an executable segment";
  for (const char* table : {".eh_frame_hdr", ".eh_frame", ".gcc_except_table"}) {
    if (!layout.sections.count(table)) continue;  // none in this program
    const Elf64_Shdr& t = layout.sections.at(table);
    const Elf64_Phdr* segment = SegmentOf(layout, t.sh_addr);
    ASSERT_NE(segment, nullptr) << table;
    EXPECT_NE(segment, data_segment) << table << " shares .rodata's mapping";
    EXPECT_EQ(segment->p_flags & PF_X, 0u) << table << " is in an executable segment";
    EXPECT_TRUE(ApartFrom(*segment, *data_segment)) << table << "'s mapping ends right before .rodata's";
  }
  EXPECT_TRUE(layout.sections.count(".eh_frame")) << "the probe has no unwinder's tables to place";
}

}  // namespace
