// The external programs and libraries the editor depends on: the manifest that lists them
// (deps-linux.json, editable by hand), where each is found, the download address of a
// package (direct, or the newest release of a repository), and installing a downloaded or
// picked file into the user's own folder, unpacking archives with libarchive (7-Zip only as
// a fallback). No window of its own: the dependencies window drives it. Any thread; the
// manifest is read afresh by every caller.
#pragma once

#include <string>
#include <vector>

#include "deps/uArchive.h"

struct TDepPackage {
  std::string id;
  std::string title;
  std::string probe = "tool";  // "tool" (an executable) or "library"
  std::string kind = "zip";    // as published: "zip", "7z", "tar.xz", "file"; informative only
  std::string url;
  std::string github_repo;
  std::string asset_match;
  std::string comment;
  std::vector<std::string> files;
  std::string sha256;          // when set, a download with another hash is refused
  std::string system_package;  // the distribution's package that provides it ("" = none)
};
using TDepPackages = std::vector<TDepPackage>;

TDepPackages DefaultDepPackages();
// The program folder + "deps-linux.json" when that folder is writable, else the per-user
// config folder + "ruko/deps-linux.json".
std::string DepManifestPath();
// Where packages are installed: the program folder when writable, else the per-user data
// folder + "ruko/" (both are searched by the tool locator).
std::string DepInstallFolder();

// Reads the manifest; when no file exists, the built-in packages are returned and written.
// False with "ожидался объект", "нет списка packages" or the parser's message for a broken
// file, which is never overwritten.
bool LoadDepManifest(TDepPackages& packages, std::string& error);
bool ParseDepManifest(const std::string& text, TDepPackages& packages, std::string& error);
bool SaveDepManifest(const TDepPackages& packages, std::string& error);
std::string DepManifestText(const TDepPackages& packages);

// A full path, "в системе" (a library the system's loader finds), or "" when not found.
std::string LocateDepFile(const TDepPackage& package, const std::string& file);
bool IsDepInstalled(const TDepPackage& package);
// "sudo apt install a b" for the packages not installed that the distribution provides;
// "" when nothing is missing.
std::string SystemInstallCommand(const TDepPackages& packages);

// The release service the repository lookups ask ("https://api.github.com"); tests point
// it at their own server.
void SetDepReleaseApiBase(const std::string& base);
bool ResolveDepUrl(const TDepPackage& package, std::string& url, std::string& error);
// The release answer's first asset whose name contains asset_match and has an address.
bool PickReleaseAsset(const std::string& answer, const std::string& asset_match, std::string& url,
                      std::string& error);

// The lower-case hex SHA-256 of a file; "" when it cannot be read.
std::string FileSha256(const std::string& path);
// True when the package gives no hash or the file has it; otherwise false with the message.
bool CheckDepSha256(const std::string& path, const TDepPackage& package, std::string& error);

// Installs a file: an archive (by its extension) is unpacked into a fresh private folder and
// the package's files are taken from it; anything else is installed under the package's first
// file name. Installed tools get their run bit. Every file is written under a temporary name
// and renamed into place.
bool InstallDepFile(const std::string& file, const TDepPackage& package, std::string& error);
bool IsDepArchive(const std::string& file);
// The files of the package found anywhere below folder (names compared without letter case).
bool CollectDepFiles(const std::string& folder, const TDepPackage& package, std::string& error);
// 7zz, 7z or 7za on PATH; "" when none.
std::string Locate7z();
bool ExtractWith7z(const std::string& archive, const std::string& folder, std::string& error);
// A fresh private folder inside the install folder for one download (same file system, so
// installing is a rename; never the name of an installed file), and its removal after the
// install, whatever the outcome.
std::string MakeDepDownloadFolder();
void RemoveDepDownloadFolder(const std::string& folder);
// For tests: the limits the installer unpacks with.
void SetDepArchiveLimits(const TArchiveLimits& limits);
