// NumberText: how seeds and click heights are written and read back, shared
// by the window, the render tool and the web page, so a printed command line
// rebuilds exactly the landscape it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The shortest decimal text that reads back as exactly `value` at single
// precision: 45296.5f -> "45296.5", 0.1f -> "0.1", 300.0f -> "300".
std::string NumberText(float value);

// Why a text is not a number ParseNumber accepts.
enum class NumberError { None, NotANumber, OutOfRange };

// Reads a decimal number: an optional sign, digits with an optional
// fraction, an optional exponent, nothing else (no spaces, no hex, no inf or
// nan). Rounds to the nearest float. A text that overflows single
// precision is OutOfRange.
std::optional<float> ParseNumber(std::string_view text, NumberError* error = nullptr);

// The command that renders the landscape of this seed and click:
// "markvidd-render --seed 45296.5 --click-y 300 --png landscape.png".
std::string ReplayCommand(float seed, float clickY);
