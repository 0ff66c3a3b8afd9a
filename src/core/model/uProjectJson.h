// The JSON form of the records a project file stores, shared with ruko-cli's probe output.
#pragma once

#include <nlohmann/json.hpp>

#include "model/uProject.h"

nlohmann::ordered_json MediaInfoToJson(const TMediaInfo& info);
TMediaInfo MediaInfoFromJson(const nlohmann::json& object);
nlohmann::ordered_json TransformToJson(const TClipTransform& transform);
TClipTransform TransformFromJson(const nlohmann::json& object);
// Pretty-printed with two-space indentation; invalid UTF-8 is replaced instead of throwing.
std::string DumpJson(const nlohmann::ordered_json& document);
