// Status texts: how the landscape code reports progress without knowing who
// shows it (the window, a list in a test, stderr in the render tool).
#pragma once

#include <functional>
#include <string>
#include <vector>

// Receives one status text; lines are separated by CR LF.
using StatusSink = std::function<void(const std::string&)>;

// A fraction as a whole percentage followed by a percent sign: 0.5 -> "50%".
// Exact halves round away from zero, as people round percentages
// (0.125 -> "13%", 0.375 -> "38%").
std::string PercentText(double fraction);

// Splits a text at every CR LF into its lines, keeping empty pieces
// ("a\r\n" gives "a" and "").
std::vector<std::string> SplitLines(const std::string& text);
