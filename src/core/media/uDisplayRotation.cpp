/*
 * Reads a stream's rotation from its JSON, brings it into 0 to 359 degrees, and swaps a picture's
 * sides for quarter turns.
 */
#include "media/uDisplayRotation.h"

#include <utility>

#include "base/uAppTypes.h"

namespace {

bool NumberField(const nlohmann::json& object, const char* key, double& value) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  if (it->is_number()) {
    value = it->get<double>();
    return true;
  }
  return it->is_string() && InvariantToDouble(it->get<std::string>(), value);
}

}  // namespace

// The remainder keeps the sign of a negative angle, hence the added turn: -90 becomes 270, and 450
// becomes 90.
int NormalRotation(int degrees) { return ((degrees % 360) + 360) % 360; }

int StreamRotation(const nlohmann::json& stream) {
  if (!stream.is_object()) return 0;
  double rotation = 0;
  auto side = stream.find("side_data_list");
  if (side != stream.end() && side->is_array())
    for (const auto& item : *side)
      if (item.is_object() && NumberField(item, "rotation", rotation)) break;
  auto tags = stream.find("tags");
  if (rotation == 0 && tags != stream.end() && tags->is_object())
    NumberField(*tags, "rotate", rotation);
  // Written so that NaN fails as well; the bounds keep the conversion to int defined. Fractions
  // are cut off, so -90.7 ends as 270.
  if (!(rotation > -1e6 && rotation < 1e6)) return 0;
  return NormalRotation(static_cast<int>(rotation));
}

void DisplayedSize(int width, int height, int rotation, int& shown_width, int& shown_height) {
  shown_width = width;
  shown_height = height;
  const int turn = NormalRotation(rotation);
  if (turn == 90 || turn == 270) std::swap(shown_width, shown_height);
}
