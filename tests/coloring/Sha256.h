// SHA-256 of a file's bytes, for the render tool's golden test.
#pragma once

#include <string>
#include <vector>

// Lower-case hex digest of the bytes.
std::string Sha256Hex(const std::vector<unsigned char>& bytes);
