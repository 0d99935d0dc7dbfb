// Whole local files as byte strings, for tests that compare what was transferred.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qor::test {

/// The bytes of `path`; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

/// Replaces `path` with `bytes`.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace qor::test
