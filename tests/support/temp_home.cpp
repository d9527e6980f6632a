/*
 * Swaps the process's HOME for a new folder and puts the old value back on destruction. The
 * environment belongs to the whole process, so nested objects must end in reverse order.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mirla::test {

TempHome::TempHome() {
    std::string templ = (std::filesystem::temp_directory_path() / "mirla-home-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `templ` holds the real name afterwards.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
    if (const char* h = std::getenv("HOME")) old_home_ = h;
    setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
    if (old_home_)
        setenv("HOME", old_home_->c_str(), 1);
    else
        unsetenv("HOME");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempHome::write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
}

std::string TempHome::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace mirla::test
