// What a program of the session hands on to the programs that join it: our
// bin folder and drive Z:'s folder, and the configuration read, parsed and
// checked, with each drive's folder resolved. A program that joins takes
// them from the session's record instead of finding the folders, reading
// the file and resolving every drive again, once a few stat calls have
// shown that they still hold:
//
// - the configuration file it finds is the one carried, with the same
//   device, inode, size and modification and change times (one stat): an
//   edited or replaced file is read again;
// - each drive folder's path, as the file names it and in its canonical
//   form, still names the folder it named (device and inode), the
//   canonical form not by a link: a link pointed elsewhere, a folder moved
//   or made anew, or one replaced by a link to it is resolved again, so
//   a carried root never leads anywhere the configuration does not;
// - the folder of every file that output is appended to (a device's file,
//   the emulator's log) is still there, so that a missing one is the same
//   error at the start as when the file is read;
// - drive Z:'s folder still names the folder found beside the same bin
//   folder.
//
// A file changed in the moment before it was read could show the same
// times as the file read (a file system stamps times in steps of a clock
// tick, some in steps of seconds), so a configuration changed so recently
// is not carried and every program reads it. The record is written by a
// program of this user into a private folder; what is read back is checked
// for its form all the same, and anything not understood is left unused.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/dos/dos_internal.h"

namespace zel::platform::dos::internal {
namespace {

// The form of the encoding, first in it: a form this build does not know
// (or a record left by another build) is not read.
constexpr std::uint32_t kCarriedForm = 0x5A430001;
constexpr std::uint32_t kListingsForm = 0x5A4C0001;

// Appends fixed-size values and strings to the encoding.
class Writer {
 public:
  void Number(std::uint64_t n) { out_.append(reinterpret_cast<const char*>(&n), sizeof n); }
  void Signed(std::int64_t n) { Number(static_cast<std::uint64_t>(n)); }
  void Text(const std::string& s) {
    Number(s.size());
    out_ += s;
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads them back; once anything does not fit, every later read fails too.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool Number(std::uint64_t* n) {
    if (!ok_ || in_.size() < sizeof *n) return ok_ = false;
    std::memcpy(n, in_.data(), sizeof *n);
    in_.remove_prefix(sizeof *n);
    return true;
  }
  bool Signed(std::int64_t* n) {
    std::uint64_t u = 0;
    if (!Number(&u)) return false;
    *n = static_cast<std::int64_t>(u);
    return true;
  }
  // A number that an int holds.
  bool Int(int* value) {
    std::int64_t n = 0;
    if (!Signed(&n) || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
      return ok_ = false;
    }
    *value = static_cast<int>(n);
    return true;
  }
  template <class T>
  bool Small(T* value, std::uint64_t limit) {
    std::uint64_t u = 0;
    if (!Number(&u) || u > limit) return ok_ = false;
    *value = static_cast<T>(u);
    return true;
  }
  bool Text(std::string* s) {
    std::uint64_t n = 0;
    if (!Number(&n) || n > in_.size()) return ok_ = false;
    s->assign(in_.data(), static_cast<std::size_t>(n));
    in_.remove_prefix(static_cast<std::size_t>(n));
    return true;
  }
  // True when everything was read and nothing is left over.
  bool Whole() const { return ok_ && in_.empty(); }

 private:
  std::string_view in_;
  bool ok_ = true;
};

void PutIdentity(Writer& w, const FileIdentity& id) {
  w.Number(id.device);
  w.Number(id.inode);
  w.Signed(id.size);
  w.Signed(id.modified_sec);
  w.Signed(id.modified_nsec);
  w.Signed(id.changed_sec);
  w.Signed(id.changed_nsec);
}

void GetIdentity(Reader& r, FileIdentity* id) {
  r.Number(&id->device);
  r.Number(&id->inode);
  r.Signed(&id->size);
  r.Signed(&id->modified_sec);
  r.Signed(&id->modified_nsec);
  r.Signed(&id->changed_sec);
  r.Signed(&id->changed_nsec);
}

void PutFolderId(Writer& w, const FolderId& id) {
  w.Number(id.device);
  w.Number(id.inode);
}

void GetFolderId(Reader& r, FolderId* id) {
  r.Number(&id->device);
  r.Number(&id->inode);
}

void PutDevice(Writer& w, const PrinterSetting& p) {
  w.Number(static_cast<std::uint64_t>(p.kind));
  w.Text(p.target);
  w.Text(p.folder);
}

void GetDevice(Reader& r, PrinterSetting* p) {
  r.Small(&p->kind, static_cast<std::uint64_t>(PrinterSetting::Kind::Pipe));
  r.Text(&p->target);
  r.Text(&p->folder);
}

// Whether the path `named` and its canonical form `canonical` both still
// name the folder `id`. The canonical form is what every path of the drive
// is checked against, so it must lead to that folder itself, and not by a
// link: a folder moved away with a link to it put in its place is the same
// folder, but its canonical form is now the other path.
bool StillNames(const std::string& named, const std::string& canonical, const FolderId& id) {
  struct stat sb {};
  if (lstat(canonical.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || !(FolderIdOf(sb) == id)) return false;
  if (named == canonical) return true;
  return stat(named.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode) && FolderIdOf(sb) == id;
}

// A member added to Config must be carried too: this size is that of the
// members encoded below (on a 64-bit build with the GNU C++ library).
static_assert(sizeof(void*) != 8 || sizeof(std::string) != 32 || sizeof(Config) == 3144,
              "a member of Config that is not carried in the session: encode it in EncodeCarried");

}  // namespace

std::string EncodeCarried(const CarriedSetup& setup) {
  Writer w;
  w.Number(kCarriedForm);
  w.Text(setup.bin_folder);
  w.Text(setup.z_folder);
  PutFolderId(w, setup.z_id);
  const Config& c = setup.config;
  w.Text(c.file);
  PutIdentity(w, c.identity);
  // Only the drives in use, each after its letter.
  w.Number(static_cast<std::uint64_t>(std::count_if(c.drives.begin(), c.drives.end(),
                                                    [](const std::string& d) { return !d.empty(); })));
  for (std::size_t i = 0; i < c.drives.size(); ++i) {
    if (c.drives[i].empty()) continue;
    w.Number(i);
    w.Text(c.drives[i]);
    w.Text(c.drives_named[i]);
    PutFolderId(w, c.drive_ids[i]);
  }
  w.Number(static_cast<unsigned char>(c.start_drive));
  w.Signed(c.start_drive_line);
  w.Text(c.start_directory);
  w.Signed(c.start_directory_line);
  w.Number(c.environment.size());
  for (const auto& [name, value] : c.environment) {
    w.Text(name);
    w.Text(value);
  }
  PutDevice(w, c.printer);
  // Only the devices named, each after its place.
  w.Number(static_cast<std::uint64_t>(std::count_if(c.devices.begin(), c.devices.end(), [](const PrinterSetting& d) {
    return d.kind != PrinterSetting::Kind::None;
  })));
  for (std::size_t i = 0; i < c.devices.size(); ++i) {
    if (c.devices[i].kind == PrinterSetting::Kind::None) continue;
    w.Number(i);
    PutDevice(w, c.devices[i]);
  }
  w.Text(c.emulator.program);
  w.Text(c.emulator.own_config);
  w.Number(c.emulator.window ? 1 : 0);
  w.Text(c.emulator.log);
  w.Signed(c.version);
  std::string bytes = w.Take();
  if (bytes.size() > kMaxCarried) bytes.clear();
  return bytes;
}

bool DecodeCarried(std::string_view bytes, CarriedSetup* setup) {
  Reader r(bytes);
  std::uint64_t form = 0;
  if (!r.Number(&form) || form != kCarriedForm) return false;
  // On the heap: 3 KiB on the stack would deepen it for the process's life.
  const auto decoded = std::make_unique<CarriedSetup>();
  CarriedSetup& s = *decoded;
  r.Text(&s.bin_folder);
  r.Text(&s.z_folder);
  GetFolderId(r, &s.z_id);
  Config& c = s.config;
  r.Text(&c.file);
  GetIdentity(r, &c.identity);
  std::uint64_t in_use = 0;
  if (!r.Number(&in_use) || in_use > c.drives.size()) return false;
  for (std::uint64_t k = 0, next = 0; k < in_use; ++k) {
    std::size_t i = 0;
    // Drive Z: is never the configuration's, and the drives come in the
    // order of their letters, each once.
    if (!r.Small(&i, c.drives.size() - 2) || i < next) return false;
    next = i + 1;
    r.Text(&c.drives[i]);
    r.Text(&c.drives_named[i]);
    GetFolderId(r, &c.drive_ids[i]);
    if (c.drives[i].empty()) return false;
  }
  std::uint64_t drive = 0;
  r.Number(&drive);
  c.start_drive = static_cast<char>(drive);
  r.Int(&c.start_drive_line);
  r.Text(&c.start_directory);
  r.Int(&c.start_directory_line);
  std::uint64_t entries = 0;
  // Each entry takes at least its two lengths.
  if (!r.Number(&entries) || entries > bytes.size() / 16) return false;
  c.environment.resize(static_cast<std::size_t>(entries));
  for (auto& [name, value] : c.environment) {
    r.Text(&name);
    r.Text(&value);
  }
  GetDevice(r, &c.printer);
  std::uint64_t named = 0;
  if (!r.Number(&named) || named > c.devices.size()) return false;
  for (std::uint64_t k = 0, next = 0; k < named; ++k) {
    std::size_t i = 0;
    if (!r.Small(&i, c.devices.size() - 1) || i < next) return false;
    next = i + 1;
    GetDevice(r, &c.devices[i]);
    if (c.devices[i].kind == PrinterSetting::Kind::None) return false;
  }
  r.Text(&c.emulator.program);
  r.Text(&c.emulator.own_config);
  r.Small(&c.emulator.window, 1);
  r.Text(&c.emulator.log);
  r.Int(&c.version);
  if (!r.Whole()) return false;
  // What a configuration read here could never hold.
  if (drive != 0 && (drive < 'A' || drive > 'Y')) return false;
  if (c.file.empty() || c.file.front() != '/') return false;
  for (std::size_t i = 0; i < c.drives.size(); ++i) {
    if (!c.drives[i].empty() && (c.drives[i].front() != '/' || c.drives_named[i].empty())) return false;
  }
  *setup = std::move(s);
  return true;
}

std::string EncodeListings(const std::vector<KeptListing>& listings, std::size_t room) {
  Writer w;
  w.Number(kListingsForm);
  std::string whole = w.Take();
  std::uint64_t count = 0;
  std::string entries;
  for (const KeptListing& listed : listings) {
    Writer one;
    PutIdentity(one, listed.folder);
    one.Number(listed.names.size());
    for (const std::string& name : listed.names) one.Text(name);
    const std::string bytes = one.Take();
    if (whole.size() + sizeof count + entries.size() + bytes.size() > room) continue;
    entries += bytes;
    ++count;
  }
  Writer counted;
  counted.Number(count);
  return whole + counted.Take() + entries;
}

bool DecodeListings(std::string_view bytes, std::vector<KeptListing>* listings) {
  Reader r(bytes);
  std::uint64_t form = 0;
  std::uint64_t count = 0;
  // Each listing takes at least its identity and its count.
  if (!r.Number(&form) || form != kListingsForm || !r.Number(&count) || count > bytes.size() / 64) return false;
  std::vector<KeptListing> decoded(static_cast<std::size_t>(count));
  for (KeptListing& listed : decoded) {
    GetIdentity(r, &listed.folder);
    std::uint64_t names = 0;
    if (!r.Number(&names) || names > bytes.size() / 8) return false;
    listed.names.resize(static_cast<std::size_t>(names));
    for (std::string& name : listed.names) {
      // An entry's name, never a path: the walk opens it in its folder.
      if (!r.Text(&name) || name.empty() || name == "." || name == ".." ||
          name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
        return false;
      }
    }
    if (!std::is_sorted(listed.names.begin(), listed.names.end())) return false;
  }
  if (!r.Whole()) return false;
  *listings = std::move(decoded);
  return true;
}

void CarryForNextProgram() {
  LayerState& s = State();
  if (!s.session.Active()) return;
  std::string setup;
  if (!s.carry_file.empty()) {
    // Only a file whose every change shows in its times at once.
    if (OnLocalDisk(s.carry_file.c_str())) {
      CarriedSetup carried{s.bin_folder, s.z_folder, s.z_id, s.config};
      carried.config.file = s.carry_file;
      setup = EncodeCarried(carried);
    }
    s.carry_file.clear();
  }
  const std::vector<KeptListing> kept = KeptListings();
  const std::string listings = kept.empty() ? std::string() : EncodeListings(kept, kMaxCarriedListings);
  if (setup.empty() && listings.empty()) return;
  s.session.Update([&](SessionRecord& r) {
    if (!setup.empty()) {
      std::memcpy(r.carried, setup.data(), setup.size());
      r.carried_size = static_cast<std::uint32_t>(setup.size());
    }
    if (!listings.empty()) {
      std::memcpy(r.listings, listings.data(), listings.size());
      r.listings_size = static_cast<std::uint32_t>(listings.size());
    }
  });
}

bool IdentitySettled(const FileIdentity& id, const timespec& seen_at) {
  // Times stamped in whole seconds (or in steps of two) show no fraction.
  const bool coarse = id.modified_nsec == 0 || id.changed_nsec == 0;
  const std::int64_t age_ns = (static_cast<std::int64_t>(seen_at.tv_sec) - id.changed_sec) * 1'000'000'000 +
                              (static_cast<std::int64_t>(seen_at.tv_nsec) - id.changed_nsec);
  return age_ns >= (coarse ? kSettledCoarseNs : kSettledNs);
}

bool IdentitySettled(const FileIdentity& id) {
  timespec now {};
  return clock_gettime(CLOCK_REALTIME, &now) == 0 && IdentitySettled(id, now);
}

bool CarriedSystemFoldersHold(const CarriedSetup& setup, const std::string& bin_folder) {
  if (setup.bin_folder != bin_folder || setup.z_folder.empty()) return false;
  // The same path as FindSystemFolders resolves.
  return StillNames(Spot::JoinHost(InstallFolder(bin_folder), kZFolderUnderInstall), setup.z_folder, setup.z_id);
}

bool CarriedConfigHolds(const Config& config, const std::string& path) {
  if (path.empty() || path != config.file) return false;
  struct stat sb {};
  if (stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || !(FileIdentityOf(sb) == config.identity)) {
    return false;
  }
  for (std::size_t i = 0; i < config.drives.size(); ++i) {
    if (!config.drives[i].empty() && !StillNames(config.drives_named[i], config.drives[i], config.drive_ids[i])) {
      return false;
    }
  }
  auto output_fits = [](const PrinterSetting& p) {
    return p.kind != PrinterSetting::Kind::File || CheckOutputFile(p.target) == OutputFileFault::None;
  };
  if (!output_fits(config.printer)) return false;
  for (const PrinterSetting& d : config.devices) {
    if (!output_fits(d)) return false;
  }
  return config.emulator.log.empty() || CheckOutputFile(config.emulator.log) == OutputFileFault::None;
}

}  // namespace zel::platform::dos::internal
