// FlyLink: the fly view in a web address's fragment, after the landscape's
// own pairs: "seed=45296.5&y=300&view=fly&camera=286.5,286.5,400,0,-6".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "CameraPose.h"

// "view=fly&camera=286.5,286.5,400,0,-6".
std::string FlyFragment(const CameraPose& pose);

// The pose of a fragment (with or without its leading '#') whose pairs say
// view=fly and give a camera ParseCameraText reads; nothing for any other
// fragment, such as one of the top view.
std::optional<CameraPose> ParseFlyFragment(std::string_view fragment);
