#include "temp_dir.h"

#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace test {

TempDir::TempDir() {
    std::string pattern = std::filesystem::temp_directory_path() / "trelvik-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace test
