// Whole local files as byte strings, for tests that compare what was transferred.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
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

/// A new empty directory in `parent`, named `prefix` and a random suffix (as mkdtemp, which
/// Windows lacks); throws when none can be made.
inline std::filesystem::path makeTempDirectory(const std::filesystem::path& parent, const std::string& prefix) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path dir = parent / (prefix + std::to_string(random()));
        std::error_code ec;
        if (std::filesystem::create_directory(dir, ec)) return dir;  // false: the name is taken
        if (ec) break;
    }
    throw std::runtime_error("cannot make a directory in " + parent.string());
}

}  // namespace qor::test
