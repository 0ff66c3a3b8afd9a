// Loading libmpv at run time: the process-wide handle, the loaded file name and the resolved
// client functions. Loaded once, never unloaded after success; GUI thread only.
#include <dlfcn.h>
#include <fenv.h>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "platform/uThreadSafety.h"
#include "preview/uMpvApi.h"
#include "preview/uMpvPlayer.h"

namespace {

struct TMpvLibrary {
  void* handle = nullptr;
  std::string file_name;
  TMpvFunctions api;
};

TMpvLibrary& Library() {
  static TMpvLibrary library;
  return library;
}

template <typename T>
void Resolve(void* handle, const char* name, T& slot, std::string& missing) {
  slot = reinterpret_cast<T>(dlsym(handle, name));
  if (slot) return;
  if (!missing.empty()) missing += ", ";
  missing += name;
}

// Every required function; missing names are collected in missing.
void ResolveAll(void* h, TMpvFunctions& f, std::string& missing) {
  Resolve(h, "mpv_client_api_version", f.client_api_version, missing);
  Resolve(h, "mpv_error_string", f.error_string, missing);
  Resolve(h, "mpv_free", f.free, missing);
  Resolve(h, "mpv_create", f.create, missing);
  Resolve(h, "mpv_initialize", f.initialize, missing);
  Resolve(h, "mpv_terminate_destroy", f.terminate_destroy, missing);
  Resolve(h, "mpv_set_option_string", f.set_option_string, missing);
  Resolve(h, "mpv_set_property", f.set_property, missing);
  Resolve(h, "mpv_set_property_string", f.set_property_string, missing);
  Resolve(h, "mpv_get_property", f.get_property, missing);
  Resolve(h, "mpv_get_property_string", f.get_property_string, missing);
  Resolve(h, "mpv_command", f.command, missing);
  Resolve(h, "mpv_command_string", f.command_string, missing);
  Resolve(h, "mpv_observe_property", f.observe_property, missing);
  Resolve(h, "mpv_request_log_messages", f.request_log_messages, missing);
  Resolve(h, "mpv_wait_event", f.wait_event, missing);
  Resolve(h, "mpv_event_name", f.event_name, missing);
}

struct TCandidate {
  std::string file;  // what dlopen gets
  std::string name;  // the library name it stands for
};

// A copy beside the program wins over the system's, as the failure message promises.
std::vector<TCandidate> Candidates() {
  std::vector<TCandidate> list;
  // An installed program keeps a user's own copy in the per-user data folder instead.
  const std::string data = BesideProgramFolder(TBesideKind::Data);
  for (const std::string& name : MpvLibraryNames()) {
    list.push_back({ProgramFolder() + name, name});
    if (data != ProgramFolder()) list.push_back({data + name, name});
    list.push_back({name, name});
  }
  return list;
}

void* OpenFirst(const std::vector<TCandidate>& candidates, std::string& loaded_name) {
  for (const TCandidate& candidate : candidates) {
    if (candidate.file != candidate.name && !FileExists(candidate.file)) continue;
    if (void* handle = dlopen(candidate.file.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
      loaded_name = candidate.name;
      return handle;
    }
  }
  return nullptr;
}

std::string JoinedNames() {
  std::string text;
  for (const std::string& name : MpvLibraryNames()) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

const TMpvFunctions& MpvApi() { return Library().api; }

const std::vector<std::string>& MpvLibraryNames() {
  static const std::vector<std::string> names = {"libmpv.so.2", "libmpv.so.1", "libmpv.so"};
  return names;
}

bool MpvLibraryLoaded() { return Library().handle != nullptr; }

bool LoadMpvLibrary(std::string& message) {
  TMpvLibrary& library = Library();
  message.clear();
  if (library.handle) return true;
  std::string name;
  void* handle = OpenFirst(Candidates(), name);
  if (!handle) {
    message = "Не удалось загрузить libmpv. Искали: " + JoinedNames() + ".\n" +
              "Положите библиотеку рядом с программой. " +
              "Меню «Файл → Зависимости...» умеет скачать её с официального сайта.";
    return false;
  }
  // The library's code may raise floating-point exceptions that would kill the process.
  fedisableexcept(FE_ALL_EXCEPT);
  TMpvFunctions api;
  std::string missing;
  ResolveAll(handle, api, missing);
  if (!missing.empty()) {
    dlclose(handle);
    message = "Библиотека " + name + " загрузилась, но в ней нет функций: " + missing + ".\n" +
              "Скорее всего версия libmpv слишком старая.";
    return false;
  }
  library.handle = handle;
  library.file_name = name;
  library.api = api;
  return true;
}

std::string MpvLibraryDescription() {
  const TMpvLibrary& library = Library();
  if (!library.handle) return std::string();
  unsigned long version = library.api.client_api_version();
  return InvariantFormat("%s, API %lu.%lu", library.file_name.c_str(), version >> 16,
                         version & 0xFFFF);
}
