/*
 * Writes a list of entries, in the order given, into one archive through libarchive. The format
 * name picks the container and compression, then each entry gets a header and, for a non-empty
 * file, its data. Names, links and modes go in as the test gives them, without any check here.
 */
#include "support/TestArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

bool WriteTestArchive(const std::string& path, const std::string& format,
                      const std::vector<TTestEntry>& entries) {
  archive* writer = archive_write_new();
  if (format == "zip") {
    archive_write_set_format_zip(writer);
  } else if (format == "7z") {
    archive_write_set_format_7zip(writer);
  } else {
    // Any name other than zip and 7z gives a tar, and one that matches neither filter below stays
    // uncompressed.
    archive_write_set_format_pax_restricted(writer);
    if (format == "tar.xz") archive_write_add_filter_xz(writer);
    if (format == "tar.gz") archive_write_add_filter_gzip(writer);
  }
  bool ok = archive_write_open_filename(writer, path.c_str()) == ARCHIVE_OK;
  for (const TTestEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.kind) {
      case TTestEntry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size belongs to the header, so it must be set before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case TTestEntry::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TTestEntry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.link.c_str());
        break;
      case TTestEntry::Hardlink:
        // A hard link is a regular file entry that names its target; data is written for File
        // entries only.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.link.c_str());
        break;
      case TTestEntry::Device:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
    }
    // ok stands last so that the call runs even after an earlier failure, while one failure still
    // makes the whole result false.
    ok = archive_write_header(writer, entry) == ARCHIVE_OK && ok;
    if (e.kind == TTestEntry::File && !e.data.empty())
      ok = archive_write_data(writer, e.data.data(), e.data.size()) ==
               static_cast<la_ssize_t>(e.data.size()) &&
           ok;
    archive_entry_free(entry);
  }
  // Closing writes what is still pending, so its result counts too and must be taken before the
  // writer is freed.
  ok = archive_write_close(writer) == ARCHIVE_OK && ok;
  archive_write_free(writer);
  return ok;
}
