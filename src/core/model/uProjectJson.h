// The JSON form of the records a project file stores, shared with ruko-cli's probe output.
#pragma once

#include <nlohmann/json.hpp>

#include "model/uProject.h"

class TJsonWriter;

void WriteMediaInfo(TJsonWriter& writer, const TMediaInfo& info);
// The info object as the project file stores it (pretty-printed, keys in file order).
std::string MediaInfoToText(const TMediaInfo& info);
nlohmann::ordered_json MediaInfoToJson(const TMediaInfo& info);
nlohmann::ordered_json TransformToJson(const TClipTransform& transform);
// Pretty-printed with two-space indentation; invalid UTF-8 is replaced instead of throwing.
std::string DumpJson(const nlohmann::ordered_json& document);
