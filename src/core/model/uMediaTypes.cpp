#include "model/uMediaTypes.h"

const char* MediaKindName(TMediaKind kind) {
  switch (kind) {
    case TMediaKind::Video: return "video";
    case TMediaKind::Image: return "image";
    case TMediaKind::Unknown: break;
  }
  return "unknown";
}

TMediaKind MediaKindFromName(const std::string& name) {
  if (name == "video") return TMediaKind::Video;
  if (name == "image") return TMediaKind::Image;
  return TMediaKind::Unknown;
}
