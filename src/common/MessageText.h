// MessageText: input quoted back in a message, made safe for a terminal and
// kept on one line.
#pragma once

#include <string>
#include <string_view>

// The text with every control character written as an escape: \n, \r, \t,
// \\ for a backslash, and \xHH for other C0 controls, DEL, the C1 controls
// (U+0080 ... U+009F) and bytes that are not UTF-8. Other UTF-8, such as
// "å", is kept as it is.
std::string EscapeControls(std::string_view text);
