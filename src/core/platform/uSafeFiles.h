// Writing files so that nothing is lost: private temporary folders, atomic replacement that
// keeps the earlier file's permissions, publishing a finished file across file systems, and
// refusing to replace anything that is not a regular file (a FIFO, a device, a folder).
#pragma once

#include <cstddef>
#include <string>

// A fresh folder of this run only, parent + prefix + six random characters, mode 0700. It
// never existed before (so nothing planted at its name, a link included, is ever used).
// folder gets the path with a trailing delimiter.
bool MakePrivateFolder(const std::string& parent, const std::string& prefix, std::string& folder,
                       std::string& error);

// Removes folder and everything in it; links inside are removed, never followed.
void RemoveFolderTree(const std::string& folder);

// Something exists at path (links followed) and it is not a regular file.
bool IsSpecialFile(const std::string& path);

// "это не обычный файл: " + path, the message for refusing a special file as a target.
std::string NotRegularFileMessage(const std::string& path);

// Puts the finished file from at to: by renaming when both lie on one file system, else by
// copying to a temporary name beside to and renaming that. The earlier file at to keeps its
// permissions (and its owner where allowed) in the new one; on any failure it is left as it
// was, and nothing but from remains. False with the system's message.
bool PublishFile(const std::string& from, const std::string& to, std::string& error);

// Writes all size bytes of data to fd, going on after an interrupted or partial write; false
// (errno set) when a write fails.
bool WriteAll(int fd, const char* data, size_t size);
