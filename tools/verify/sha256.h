// SHA-256 (FIPS 180-4) of a file, so that zv3verify can name the exact
// zv3.dll it checked without depending on a system cryptography provider.
#pragma once

#include <string>

namespace verify {

// The digest in lower-case hex, as sha256sum prints it, of the file at a
// UTF-8 path; empty if the file cannot be read.
std::string sha256_of_file(const std::string& path);

}  // namespace verify
