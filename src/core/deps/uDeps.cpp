/*
 * Turns a JSON manifest of packages into installed files. LoadDepManifest gives the packages,
 * LocateDepFile and IsDepInstalled tell what is already present, ResolveDepUrl yields an address,
 * and InstallDepFile puts a file already on disk into the install folder, through InstallArchive
 * or InstallPlainFile. Downloading and CheckDepSha256 are the caller's own steps between the last
 * two: InstallDepFile looks at no hash. The API base and the archive limits are shared between
 * threads, so each is copied out under g_lock before slow work starts.
 */
#include "deps/uDeps.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "deps/uHttpDownload.h"
#include "platform/uFileIdentity.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"
#include "tools/uProcRunner.h"

namespace fs = std::filesystem;
using TJson = nlohmann::ordered_json;

namespace {

// Held just long enough to copy or assign a setting, not during a request or an unpacking, so a
// setter affects the next operation and not one already running.
std::mutex g_lock;
std::string g_api_base = "https://api.github.com";  // guarded by g_lock
TArchiveLimits g_limits;                            // guarded by g_lock

// A value of the wrong type counts as absent: a number under "sha256" gives the fallback, where a
// bare get<std::string>() would throw on a hand-edited manifest.
std::string StringOf(const TJson& object, const char* key, const std::string& fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The parser's own message on failure.
bool ParseJson(const std::string& text, TJson& root, std::string& error) {
  try {
    root = TJson::parse(text);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

std::string Join(const std::vector<std::string>& items, const std::string& separator) {
  std::string text;
  // The separator depends on whether text is still empty, so the first item gets none: {"a", "b"}
  // with " " gives "a b".
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// A manifest's file name is a bare name in the install folder: no folder part (so nothing
// climbs out with "..", nothing lands by an absolute path), not "." or "..".
bool IsBareFileName(const std::string& name) {
  // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it. A
  // NUL inside a name would cut the path short in C calls such as dlopen.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::string BadFileNameMessage(const std::string& name) {
  return "Недопустимое имя файла в списке: «" + name + "». Нужно имя без папок.";
}

// Copies source to destination through a temporary sibling; tools get their run bit.
bool PlaceFile(const std::string& source, const std::string& destination, bool executable) {
  // A sibling shares the destination's folder, so the last step is a rename and the destination
  // holds either its old content or the complete new one.
  const std::string temporary = TemporarySiblingName(destination, "ruko-install");
  std::error_code ec;
  fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
  // The bits are added to those the copy has, so 0644 becomes 0755. Doing it before the rename
  // means a tool never appears under its final name without its run bit.
  if (!ec && executable)
    fs::permissions(temporary,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
  std::string error;
  // After a failed copy or permission change the rename is not tried. The reason is dropped here;
  // callers build their own message from the destination path.
  if (ec || !RenameOver(temporary, destination, error)) {
    DeleteFileIfExists(temporary);
    return false;
  }
  return true;
}

// A fresh folder only this process knows, in parent (the system's temporary folder when
// empty).
std::string MakePrivateFolder(const std::string& parent = "", const char* name = "ruko-deps-") {
  // An unset and an empty TMPDIR both lead to /tmp.
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = !parent.empty() ? parent : (tmp && *tmp ? tmp : "/tmp");
  std::string pattern = IncludeTrailingDelimiter(base) + name + "XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable, NUL-terminated
  // buffer. It creates the folder with access for the owner alone. The result ends with a
  // delimiter, ready for a file name to be appended; "" means the folder could not be made.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return "";
  return IncludeTrailingDelimiter(buffer.data());
}

}  // namespace

// Neither package sets url. ResolveDepUrl therefore asks the release service for ffmpeg, while
// mpv, having no repository either, gets the "address not set" error and depends on its system
// package.
TDepPackages DefaultDepPackages() {
  TDepPackage ffmpeg;
  ffmpeg.id = "ffmpeg";
  ffmpeg.title = "ffmpeg и ffprobe";
  ffmpeg.probe = "tool";
  ffmpeg.kind = "tar.xz";
  ffmpeg.github_repo = "BtbN/FFmpeg-Builds";
  // PickReleaseAsset looks for this as a substring, so including the ending rules out names with
  // anything between "gpl" and ".tar.xz".
  ffmpeg.asset_match = "ffmpeg-master-latest-linux64-gpl.tar.xz";
  ffmpeg.comment =
      "Статические 64-битные сборки для Linux, которые публикует Timo Rothenpieler (BtbN/"
      "FFmpeg-Builds на GitHub), архив tar.xz. Адрес спрашивается у GitHub: сборка обновляется "
      "каждый день, поэтому "
      "контрольной суммы в списке нет. Проще поставить пакет системы: sudo apt install ffmpeg";
  ffmpeg.files = {"ffmpeg", "ffprobe"};
  ffmpeg.system_package = "ffmpeg";
  TDepPackage mpv;
  mpv.id = "mpv";
  mpv.title = "libmpv (предпросмотр)";
  mpv.probe = "library";
  mpv.kind = "file";
  mpv.comment = "Библиотека предпросмотра из пакетов системы: sudo apt install libmpv2";
  // The versioned name is what LocateDepFile hands to the system loader when neither folder holds
  // the file.
  mpv.files = {"libmpv.so.2"};
  mpv.system_package = "libmpv2";
  return {ffmpeg, mpv};
}

std::string DepManifestPath() {
  const std::string program = ProgramFolder();
  // Writability is tested on every call, so the answer can change while the program runs if the
  // folder's permissions do.
  if (IsFolderWritable(program)) return program + "deps-linux.json";
  return UserConfigFolder() + "ruko" + PathDelim + "deps-linux.json";
}

std::string DepInstallFolder() { return BesideProgramFolder(TBesideKind::Data); }

// ordered_json keeps insertion order, so the order of these assignments is the order of the fields
// a person sees when editing the file.
std::string DepManifestText(const TDepPackages& packages) {
  TJson list = TJson::array();
  for (const TDepPackage& p : packages) {
    TJson item;
    item["id"] = p.id;
    item["title"] = p.title;
    item["probe"] = p.probe;
    item["kind"] = p.kind;
    item["url"] = p.url;
    item["github_repo"] = p.github_repo;
    item["asset_match"] = p.asset_match;
    item["comment"] = p.comment;
    item["files"] = p.files;
    item["sha256"] = p.sha256;
    item["system_package"] = p.system_package;
    list.push_back(item);
  }
  TJson root;
  root["packages"] = list;
  return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool SaveDepManifest(const TDepPackages& packages, std::string& error) {
  const std::string path = DepManifestPath();
  // The per-user "ruko" folder may not exist yet, and writing the file does not create it here.
  ForceDirectories(ExtractFileDir(path));
  return WriteFileAtomic(path, DepManifestText(packages), error);
}

// Lenient about entries, strict about the frame: a non-object entry is skipped and a missing field
// takes its default, but a root or list of the wrong type fails. File names are taken as they are
// and checked by IsBareFileName when used. packages is assigned only at the end, so a failure
// leaves the caller's list untouched.
bool ParseDepManifest(const std::string& text, TDepPackages& packages, std::string& error) {
  TJson root;
  if (!ParseJson(text, root, error)) return false;
  if (!root.is_object()) {
    error = "ожидался объект";
    return false;
  }
  auto list = root.find("packages");
  if (list == root.end() || !list->is_array()) {
    error = "нет списка packages";
    return false;
  }
  TDepPackages result;
  for (const TJson& item : *list) {
    if (!item.is_object()) continue;
    TDepPackage p;
    p.id = StringOf(item, "id", "");
    p.title = StringOf(item, "title", "");
    p.probe = StringOf(item, "probe", "tool");
    p.kind = StringOf(item, "kind", "zip");
    p.url = StringOf(item, "url", "");
    p.github_repo = StringOf(item, "github_repo", "");
    p.asset_match = StringOf(item, "asset_match", "");
    p.comment = StringOf(item, "comment", "");
    // FileSha256 produces lower case and CheckDepSha256 compares exactly, so a hash pasted as
    // "AB12…" has to become "ab12…" here.
    p.sha256 = LowerAscii(StringOf(item, "sha256", ""));
    p.system_package = StringOf(item, "system_package", "");
    auto files = item.find("files");
    if (files != item.end() && files->is_array())
      for (const TJson& name : *files)
        if (name.is_string()) p.files.push_back(name.get<std::string>());
    result.push_back(p);
  }
  packages = result;
  return true;
}

bool LoadDepManifest(TDepPackages& packages, std::string& error) {
  error.clear();
  const std::string path = DepManifestPath();
  if (!FileExists(path)) {
    packages = DefaultDepPackages();
    std::string ignored;
    SaveDepManifest(packages, ignored);  // a read-only place still gives the defaults
    return true;
  }
  std::string text;
  if (!ReadFileText(path, text, error)) return false;
  return ParseDepManifest(text, packages, error);
}

// Searches from the most specific place outwards: the install folder, the program folder, then the
// system. An installed copy therefore wins over one the system provides.
std::string LocateDepFile(const TDepPackage& package, const std::string& file) {
  if (!IsBareFileName(file)) return "";
  for (const std::string& folder : {DepInstallFolder(), ProgramFolder()})
    if (FileExists(folder + file)) return folder + file;
  if (package.probe == "library") {
    // The name has no slash, as checked above, so dlopen uses the loader's own search path. This
    // really loads the library for a moment; RTLD_LOCAL keeps its symbols from other libraries
    // meanwhile.
    void* handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return "";
    ::dlclose(handle);
    // A marker and not a path: callers may test it for emptiness or show it, but must not open it.
    return "в системе";
  }
  std::string name = file;
  // Lets a manifest with Windows names work: "ffmpeg.exe" is 10 characters, its extension 4, so
  // the first 6, "ffmpeg", are looked up.
  const std::string ext = ExtractFileExt(name);
  if (LowerAscii(ext) == ".exe") name = name.substr(0, name.size() - ext.size());
  std::string found = LocateTool(name);
  return !found.empty() && FileExists(found) ? found : "";
}

bool IsDepInstalled(const TDepPackage& package) {
  // Without this test the loop would have nothing to reject and a package listing no files would
  // count as installed. Otherwise every file is required: ffmpeg without ffprobe is not installed.
  if (package.files.empty()) return false;
  for (const std::string& file : package.files)
    if (LocateDepFile(package, file).empty()) return false;
  return true;
}

std::string SystemInstallCommand(const TDepPackages& packages) {
  std::vector<std::string> missing;
  for (const TDepPackage& p : packages)
    if (!p.system_package.empty() && !IsDepInstalled(p)) missing.push_back(p.system_package);
  return missing.empty() ? "" : "sudo apt install " + Join(missing, " ");
}

// Give base without a trailing slash: ResolveDepUrl appends "/repos/…" to it.
void SetDepReleaseApiBase(const std::string& base) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_api_base = base;
}

bool PickReleaseAsset(const std::string& answer, const std::string& asset_match, std::string& url,
                      std::string& error) {
  TJson root;
  std::string problem;
  if (!ParseJson(answer, root, problem)) {
    // An empty problem means success at the check below, so a failed parse must leave some text in
    // it.
    if (problem.empty()) problem = "ошибка разбора JSON";
  } else if (!root.is_object()) {
    problem = "ответ не является объектом";
  } else if (!root.contains("assets") || !root["assets"].is_array()) {
    problem = "в ответе нет списка файлов";
  }
  if (!problem.empty()) {
    error = "Ответ GitHub разобрать не удалось: " + problem;
    return false;
  }
  for (const TJson& asset : root["assets"]) {
    if (!asset.is_object()) continue;
    const std::string name = StringOf(asset, "name", "");
    // An empty asset_match accepts every name, so the first asset with an address is taken.
    if (!asset_match.empty() && name.find(asset_match) == std::string::npos) continue;
    const std::string address = StringOf(asset, "browser_download_url", "");
    if (address.empty()) continue;
    url = address;
    return true;
  }
  error = "В последнем выпуске нет файла с «" + asset_match + "» в имени.";
  return false;
}

bool ResolveDepUrl(const TDepPackage& package, std::string& url, std::string& error) {
  error.clear();
  // A direct address wins over the repository and needs no network.
  if (!package.url.empty()) {
    url = package.url;
    return true;
  }
  if (package.github_repo.empty()) {
    error = "Адрес не задан. Впишите его в " + DepManifestPath();
    return false;
  }
  std::string base;
  {
    // Copied out in its own scope so the lock is released before the blocking request.
    std::lock_guard<std::mutex> lock(g_lock);
    base = g_api_base;
  }
  std::string answer, http_error;
  if (!HttpGetText(base + "/repos/" + package.github_repo + "/releases/latest", answer,
                   http_error)) {
    error = "Не удалось спросить GitHub: " + http_error;
    return false;
  }
  return PickReleaseAsset(answer, package.asset_match, url, error);
}

std::string FileSha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  std::vector<char> buffer(64 * 1024);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last, short read sets the stream's fail state yet still delivers bytes, so gcount
    // decides and not the stream. A 150 KiB file is hashed as 64, 64 and 22 KiB.
    if (in.gcount() > 0) EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  static const char* const kHex = "0123456789abcdef";
  std::string text;
  // Each byte gives two digits, high half first: 0xAF has 10 and 15, so "af". The 32 bytes of
  // SHA-256 make 64 characters.
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
}

bool CheckDepSha256(const std::string& path, const TDepPackage& package, std::string& error) {
  if (package.sha256.empty()) return true;
  const std::string actual = FileSha256(path);
  // A file that cannot be opened gives "", which never equals the non-empty expected hash, so it
  // is refused too.
  if (actual == package.sha256) return true;
  error = "Контрольная сумма SHA-256 не совпала: в списке " + package.sha256 + ", у файла " +
          (actual.empty() ? std::string("(не прочитан)") : actual) +
          ". Файл удалён и не установлен.";
  return false;
}

// The name must be longer than the ending, so a file called just ".zip" is no archive.
// "ffmpeg.tar.xz" has 13 characters and ".tar.xz" 7, so the comparison starts at 6.
bool IsDepArchive(const std::string& file) {
  const std::string name = LowerAscii(ExtractFileName(file));
  for (const char* ending :
       {".zip", ".7z", ".tar.xz", ".txz", ".tar.gz", ".tgz", ".tar.bz2", ".tar"})
    if (name.size() > std::strlen(ending) &&
        name.compare(name.size() - std::strlen(ending), std::string::npos, ending) == 0)
      return true;
  return false;
}

bool CollectDepFiles(const std::string& folder, const TDepPackage& package, std::string& error) {
  std::vector<fs::path> listed;
  std::error_code ec;
  // is_regular_file follows symbolic links, hence the separate is_symlink test: a link in an
  // archive could otherwise bring in a file from outside folder. An iteration error ends the walk
  // with what was listed so far, and files not reached are then reported as missing.
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) listed.push_back(it->path());
  // Directory order is unspecified. Sorting makes the choice repeatable when two folders hold the
  // same name: "a/ffmpeg" is taken before "b/ffmpeg".
  std::sort(listed.begin(), listed.end());
  const std::string destination_folder = DepInstallFolder();
  ForceDirectories(destination_folder);
  std::vector<std::string> missing;
  // All names are checked before the first copy, so one bad name means nothing is installed.
  for (const std::string& name : package.files)
    if (!IsBareFileName(name)) {
      error = BadFileNameMessage(name);
      return false;
    }
  for (const std::string& name : package.files) {
    auto found = std::find_if(listed.begin(), listed.end(), [&](const fs::path& path) {
      return LowerAscii(path.filename().string()) == LowerAscii(name);
    });
    if (found == listed.end()) {
      // The loop goes on so that the message can list every absent name. Files that were found are
      // installed even though the result is then false.
      missing.push_back(name);
      continue;
    }
    // The manifest's spelling is used, not the archive's: "FFmpeg" is installed as "ffmpeg", the
    // name LocateDepFile will look for.
    const std::string destination = destination_folder + name;
    if (!PlaceFile(found->string(), destination, package.probe != "library")) {
      error = "Не удалось записать " + destination;
      return false;
    }
  }
  if (!missing.empty()) {
    error = "В архиве не нашлось: " + Join(missing, ", ");
    return false;
  }
  return true;
}

std::string Locate7z() {
  for (const char* name : {"7zz", "7z", "7za"}) {
    std::string found = LocateTool(name);
    if (!found.empty()) return found;
  }
  return "";
}

bool ExtractWith7z(const std::string& archive, const std::string& folder, std::string& error) {
  const std::string extractor = Locate7z();
  if (extractor.empty()) {
    error = "Нечем распаковать архив. Установите 7-Zip: sudo apt install 7zip";
    return false;
  }
  // 7-Zip wants the output folder attached to -o without a space, and -y answers its questions so
  // the run does not wait for input.
  TProcResult result =
      RunProcess(extractor, {"x", "-y", "-o" + ExcludeTrailingDelimiter(folder), archive});
  if (!result.Started) {
    error = "Не удалось запустить " + extractor + ": " + result.ErrorText;
    return false;
  }
  // 7-Zip's code 1, a mere warning, counts as a failure here as well.
  if (result.ExitCode != 0) {
    error = extractor + " завершился с кодом " + std::to_string(result.ExitCode);
    return false;
  }
  return true;
}

void SetDepArchiveLimits(const TArchiveLimits& limits) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_limits = limits;
}

namespace {

// Only the first file name matters here; the source's own name is not used, so a download may be
// called anything.
bool InstallPlainFile(const std::string& file, const TDepPackage& package, std::string& error) {
  if (package.files.empty()) {
    error = "Не указано, как называть файл.";
    return false;
  }
  if (!IsBareFileName(package.files.front())) {
    error = BadFileNameMessage(package.files.front());
    return false;
  }
  const std::string folder = DepInstallFolder();
  const std::string destination = folder + package.files.front();
  // Choosing the file that is already installed succeeds at once, without copying it onto itself.
  if (ExpandFileName(file) == destination || IsSameFile(file, destination)) return true;
  ForceDirectories(folder);
  if (!PlaceFile(file, destination, package.probe != "library")) {
    error = "Не удалось записать " + destination;
    return false;
  }
  return true;
}

// Unpacks into a private folder and lets CollectDepFiles pick out the listed files, so the rest of
// the archive never reaches the install folder.
bool InstallArchive(const std::string& file, const TDepPackage& package, std::string& error) {
  const std::string folder = MakePrivateFolder();
  if (folder.empty()) {
    error = "Не удалось создать временную папку для распаковки";
    return false;
  }
  TArchiveLimits limits;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    limits = g_limits;
  }
  std::string problem;
  // Each case below leaves by break and not by return, so the private folder is removed at the end
  // whatever the outcome.
  bool ok = false;
  switch (UnpackArchive(file, folder, limits, problem)) {
    case TUnpackOutcome::Done:
      ok = CollectDepFiles(folder, package, error);
      break;
    // A refusal is final. ExtractWith7z takes no limits, so passing the archive on to it would
    // undo the refusal.
    case TUnpackOutcome::Refused:
      error = "Не удалось распаковать: " + problem;
      break;
    case TUnpackOutcome::Unreadable: {
      // Only what libarchive cannot read goes to 7-Zip, into the emptied private folder.
      std::error_code ec;
      // Files left by the partial attempt could otherwise be collected as if 7-Zip had unpacked
      // them.
      for (const auto& item : fs::directory_iterator(folder, ec)) fs::remove_all(item.path(), ec);
      std::string extractor_error;
      if (!ExtractWith7z(file, folder, extractor_error)) {
        error = "Не удалось распаковать: " + problem + "; " + extractor_error;
        break;
      }
      ok = CollectDepFiles(folder, package, error);
      break;
    }
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return ok;
}

}  // namespace

// Pass the result to RemoveDepDownloadFolder when done. It is "" when the folder could not be
// created.
std::string MakeDepDownloadFolder() {
  const std::string folder = DepInstallFolder();
  ForceDirectories(folder);
  return MakePrivateFolder(folder, ".ruko-download-");
}

void RemoveDepDownloadFolder(const std::string& folder) {
  // The trailing delimiter has to go first, or the last path component would be empty. rfind with
  // position 0 is a starts-with test: ".ruko-download-a1B2c3" passes, "ruko" does not.
  if (folder.empty() ||
      ExtractFileName(ExcludeTrailingDelimiter(folder)).rfind(".ruko-download-", 0) != 0)
    return;  // only a folder MakeDepDownloadFolder made
  std::error_code ec;
  fs::remove_all(folder, ec);
}

bool InstallDepFile(const std::string& file, const TDepPackage& package, std::string& error) {
  error.clear();
  if (!FileExists(file)) {
    error = "Файл не найден: " + file;
    return false;
  }
  // The file's name alone decides; package.kind and the content are not consulted. An archive with
  // an unlisted ending would be installed whole under the package's first file name.
  return IsDepArchive(file) ? InstallArchive(file, package, error)
                            : InstallPlainFile(file, package, error);
}
