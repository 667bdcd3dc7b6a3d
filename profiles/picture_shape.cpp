/*
 * Looks shapes up by list position or option name in kShapeEntries, so row order and names there
 * drive every function.
 */
#include "profiles/picture_shape.h"

#include <strings.h>

namespace tovanta {

PictureShape ShapeAt(int position) {
  if (position < 0 || position >= static_cast<int>(std::size(kShapeEntries))) return kDefaultShape;
  return kShapeEntries[position].shape;
}

int ShapePosition(PictureShape shape) {
  for (size_t i = 0; i < std::size(kShapeEntries); ++i)
    if (kShapeEntries[i].shape == shape) return static_cast<int>(i);
  // A shape without a row gets position 0, which agrees with ShapeAt's fallback only while
  // kDefaultShape stays first.
  return 0;
}

std::optional<PictureShape> ShapeNamed(const std::string& name) {
  // Whole names must match: "FILL" gives kFill, "fil" nothing.
  for (const ShapeEntry& e : kShapeEntries)
    if (strcasecmp(e.name, name.c_str()) == 0) return e.shape;
  return std::nullopt;
}

std::string ShapeNames() {
  std::string out;
  for (const ShapeEntry& e : kShapeEntries) {
    if (!out.empty()) out += ", ";
    out += e.name;
  }
  return out;
}

}  // namespace tovanta
