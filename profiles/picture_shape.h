// The picture-shape setting: how a picture of another shape goes into the chosen frame
// size. One table for the window's list and tovanta-cli's --shape.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "engine/job_record.h"

namespace tovanta {

struct ShapeEntry {
  PictureShape shape;
  const char* text;  // the window's list entry
  const char* name;  // tovanta-cli's --shape value
};

// In list order; the first is the default.
inline constexpr ShapeEntry kShapeEntries[] = {
    {PictureShape::kFit, "保持比例", "fit"},      // the whole picture, black bars where it does not fill
    {PictureShape::kFill, "裁剪填满", "fill"},    // the frame filled, the picture cropped at its edges
    {PictureShape::kStretch, "拉伸", "stretch"},  // stretched to the frame
};
inline constexpr PictureShape kDefaultShape = PictureShape::kFit;

// The shape of a list position; the default for a position outside the list.
PictureShape ShapeAt(int position);
// The position of a shape in the list.
int ShapePosition(PictureShape shape);
// The shape of a --shape value (case-insensitive); nothing for an unknown name.
std::optional<PictureShape> ShapeNamed(const std::string& name);
// "fit, fill, stretch"
std::string ShapeNames();

}  // namespace tovanta
