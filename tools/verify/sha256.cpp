#include "verify/sha256.h"

#include <cstdio>

#include "program/program.h"
#include "common/sha256_digest.h"

namespace verify {

std::string sha256_of_file(const std::string& path) {
    std::FILE* f = _wfopen(program::wide(path).c_str(), L"rb");
    if (f == nullptr) return {};
    sha256::Sha256 sha;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) sha.add(buffer, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return {};
    char hex[65];
    sha.finish(hex);
    return hex;
}

}  // namespace verify
