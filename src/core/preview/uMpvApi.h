// The slice of libmpv's client ABI the player uses, declared here because libmpv is loaded at
// run time with dlopen and its headers need not be installed. Values follow mpv/client.h.
#pragma once

#include <cstdint>

struct mpv_handle;

enum TMpvFormat : int {
  kMpvFormatNone = 0,
  kMpvFormatString = 1,
  kMpvFormatFlag = 3,
  kMpvFormatInt64 = 4,
  kMpvFormatDouble = 5,
};

enum TMpvEventId : int {
  kMpvEventNone = 0,
  kMpvEventShutdown = 1,
  kMpvEventLogMessage = 2,
  kMpvEventFileLoaded = 8,
  kMpvEventPlaybackRestart = 21,
  kMpvEventPropertyChange = 22,
};

inline constexpr int kMpvErrorUninitialized = -3;

struct TMpvEvent {
  int event_id;
  int error;
  uint64_t reply_userdata;
  void* data;
};

struct TMpvEventProperty {
  const char* name;
  int format;
  void* data;
};

struct TMpvEventLogMessage {
  const char* prefix;
  const char* level;
  const char* text;
  int log_level;
};

// The resolved client functions; all required ones are set once the library is loaded.
struct TMpvFunctions {
  unsigned long (*client_api_version)() = nullptr;
  const char* (*error_string)(int) = nullptr;
  void (*free)(void*) = nullptr;
  mpv_handle* (*create)() = nullptr;
  int (*initialize)(mpv_handle*) = nullptr;
  void (*terminate_destroy)(mpv_handle*) = nullptr;
  int (*set_option_string)(mpv_handle*, const char*, const char*) = nullptr;
  int (*set_property)(mpv_handle*, const char*, int, void*) = nullptr;
  int (*set_property_string)(mpv_handle*, const char*, const char*) = nullptr;
  int (*get_property)(mpv_handle*, const char*, int, void*) = nullptr;
  char* (*get_property_string)(mpv_handle*, const char*) = nullptr;
  int (*command)(mpv_handle*, const char**) = nullptr;
  int (*command_string)(mpv_handle*, const char*) = nullptr;
  int (*observe_property)(mpv_handle*, uint64_t, const char*, int) = nullptr;
  int (*request_log_messages)(mpv_handle*, const char*) = nullptr;
  TMpvEvent* (*wait_event)(mpv_handle*, double) = nullptr;
  const char* (*event_name)(int) = nullptr;
};

// The process-wide table; valid once LoadMpvLibrary has succeeded.
const TMpvFunctions& MpvApi();
