/*
 * Unpacks an archive in two passes over the same file. The first reads the headers and applies the
 * name, link, type and size rules without writing; the second opens the archive again, since a
 * reader only moves forward, and writes folders and regular files. Both passes clean names with
 * the same function, so what was checked is what gets written. Two flags carried up from the
 * passes decide whether a failure is reported as Unreadable or Refused.
 */
#include "deps/uArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/uPaths.h"

namespace {

using TReader = std::unique_ptr<archive, int (*)(archive*)>;

TReader OpenReader(const std::string& path) {
  // The deleter frees the reader on each way out, including a failed open, where the caller gets a
  // null reader instead.
  TReader reader(archive_read_new(), &archive_read_free);
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_all(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return TReader(nullptr, &archive_read_free);
  return reader;
}

// Empty parts are kept: "a//b/" gives "a", "", "b", "". Even an empty path gives one part, so the
// result is never empty and callers skip the blanks themselves.
std::vector<std::string> SplitParts(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// libarchive leaves the message unset for some damaged archives (a zip cut inside a header).
std::string ReaderError(archive* reader) {
  const char* text = archive_error_string(reader);
  return text && *text ? text : "данные испорчены или обрываются";
}

// Falls back to the raw name when there is no UTF-8 form. With neither it returns an empty text,
// which SafeEntryName rejects.
std::string EntryText(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  if (!name) name = archive_entry_pathname(entry);
  return name ? name : "";
}

// The first pass: every header checked, nothing written.
bool CheckEntries(archive* reader, const TArchiveLimits& limits, std::string& error,
                  bool& unreadable) {
  int64_t bytes = 0, entries = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) break;
    // Warnings are let through; only statuses worse than ARCHIVE_WARN end the pass.
    if (status < ARCHIVE_WARN) {
      // Failing before the first entry suggests an unknown format, which another tool may read.
      // After at least one good header the archive counts as damaged and is refused.
      unreadable = entries == 0;
      error = "архив повреждён: " + ReaderError(reader);
      return false;
    }
    const std::string name = EntryText(entry);
    std::string clean;
    if (!SafeEntryName(name, clean)) {
      error = "в архиве опасное имя «" + name + "»: оно вышло бы за папку распаковки";
      return false;
    }
    const mode_t type = archive_entry_filetype(entry);
    const char* hard = archive_entry_hardlink(entry);
    // Hard links are tested before the file type. Their target is a path from the archive's root,
    // so it obeys the entry name rule, whereas a symbolic link's target is resolved from the
    // link's own folder.
    if (hard) {
      std::string target;
      if (!SafeEntryName(hard, target)) {
        error = "в архиве жёсткая ссылка «" + name + "» ведёт за папку распаковки";
        return false;
      }
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !LinkStaysInside(clean, target)) {
        error = "в архиве ссылка «" + name + "» ведёт за папку распаковки";
        return false;
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      error = "в архиве особый файл «" + name + "» (устройство или канал)";
      return false;
    }
    // Counted before comparing, so exactly max_entries entries still pass.
    if (++entries > limits.max_entries) {
      error = "в архиве больше " + std::to_string(limits.max_entries) + " файлов";
      return false;
    }
    // An entry without a declared size adds nothing here; the budget in WriteEntry limits its real
    // data.
    if (archive_entry_size_is_set(entry)) bytes += archive_entry_size(entry);
    if (bytes > limits.max_bytes) {
      error = "архив распаковывается больше чем в " +
              std::to_string(limits.max_bytes / (1024 * 1024)) + " МБ";
      return false;
    }
  }
  if (entries == 0) {
    unreadable = true;
    error = "архив пуст или не распознан";
    return false;
  }
  return true;
}

// Copies the current entry's data into a new file; counts against the byte limit, since a
// header may understate what follows.
bool WriteEntry(archive* reader, const std::string& path, int64_t& budget, std::string& error,
                bool& undecodable) {
  // O_EXCL makes a file that already exists an error, so a second entry with the same name fails
  // instead of overwriting the first.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "не удалось создать " + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  bool ok = true;
  for (;;) {
    la_ssize_t got = archive_read_data(reader, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      // A method libarchive lacks (7z Deflate64, say) or damaged data: 7-Zip may read it.
      error = "архив не читается: " + ReaderError(reader);
      undecodable = true;
      ok = false;
      break;
    }
    // The budget is shared by all files of the archive and is charged before writing, so the block
    // that exceeds it never reaches the disk.
    budget -= got;
    if (budget < 0) {
      error = "архив распаковывается больше допустимого";
      ok = false;
      break;
    }
    // A short write counts as a failure as well.
    if (::write(fd, buffer.data(), static_cast<size_t>(got)) != got) {
      error = "не удалось записать " + path + ": " + std::strerror(errno);
      ok = false;
      break;
    }
  }
  // close comes first in the expression so that it runs even after an earlier failure; its own
  // error also fails the entry.
  ok = ::close(fd) == 0 && ok;
  return ok;
}

// Relies on CheckEntries having accepted the same archive. The budget starts at max_bytes and
// falls with the bytes actually unpacked, not with the declared sizes.
bool ExtractEntries(archive* reader, const std::string& folder, const TArchiveLimits& limits,
                    std::string& error, bool& undecodable) {
  int64_t budget = limits.max_bytes;
  archive_entry* entry = nullptr;
  for (;;) {
    int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return true;
    if (status < ARCHIVE_WARN) {
      error = "архив повреждён: " + ReaderError(reader);
      return false;
    }
    std::string clean;
    if (!SafeEntryName(EntryText(entry), clean)) return false;  // checked before; never here
    const std::string path = folder + clean;
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) {
      if (!ForceDirectories(path)) {
        error = "не удалось создать папку " + path;
        return false;
      }
      continue;
    }
    if (type != AE_IFREG || archive_entry_hardlink(entry)) continue;  // links stay out
    // An archive may list a file without an entry for its folder, so the parent is created here.
    if (!ForceDirectories(ExtractFileDir(path))) {
      error = "не удалось создать папку " + ExtractFileDir(path);
      return false;
    }
    if (!WriteEntry(reader, path, budget, error, undecodable)) return false;
  }
}

}  // namespace

// Rebuilds the name from its useful parts: "./a//b" becomes "a/b". A backslash is refused
// outright, as is a name of which nothing remains. Use clean only after a true result, since a
// refusal can leave the first parts in it.
bool SafeEntryName(const std::string& name, std::string& clean) {
  clean.clear();
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
  for (const std::string& part : SplitParts(name)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    if (!clean.empty()) clean += '/';
    clean += part;
  }
  return !clean.empty();
}

// Walks the target from the link's folder, using the stack as the current depth. For the entry
// "a/b/link", "../../c" empties the stack and ends at "c", which is inside; "../../../c" needs one
// more step up and is refused. Passing above the root fails even if later parts would lead back.
bool LinkStaysInside(const std::string& entry, const std::string& target) {
  if (target.empty() || target[0] == '/') return false;
  std::vector<std::string> stack = SplitParts(entry);
  stack.pop_back();  // the link itself
  for (const std::string& part : SplitParts(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (stack.empty()) return false;
      stack.pop_back();
    } else {
      stack.push_back(part);
    }
  }
  return true;
}

TUnpackOutcome UnpackArchive(const std::string& archive_path, const std::string& folder,
                             const TArchiveLimits& limits, std::string& error) {
  error.clear();
  TReader check = OpenReader(archive_path);
  if (!check) {
    error = "архив не распознан";
    return TUnpackOutcome::Unreadable;
  }
  bool unreadable = false;
  if (!CheckEntries(check.get(), limits, error, unreadable))
    return unreadable ? TUnpackOutcome::Unreadable : TUnpackOutcome::Refused;
  check.reset();
  TReader reader = OpenReader(archive_path);
  if (!reader) {
    error = "архив не распознан";
    return TUnpackOutcome::Unreadable;
  }
  bool undecodable = false;
  // The trailing delimiter is needed because entry paths are made by plain concatenation. Only
  // data that cannot be decoded gives Unreadable here; write errors and an exceeded budget give
  // Refused.
  if (!ExtractEntries(reader.get(), IncludeTrailingDelimiter(folder), limits, error, undecodable))
    return undecodable ? TUnpackOutcome::Unreadable : TUnpackOutcome::Refused;
  return TUnpackOutcome::Done;
}
