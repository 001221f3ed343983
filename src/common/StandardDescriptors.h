// StandardDescriptors: stdin, stdout and stderr made safe to use before a
// program opens any file of its own.
#pragma once

// A descriptor 0, 1 or 2 closed at start would be handed to the first file
// opened (an output, a display connection), and a line printed on stdout or
// stderr would land in it: each closed one is opened on /dev/null first.
// False if that fails.
bool OpenClosedStandardDescriptors();
