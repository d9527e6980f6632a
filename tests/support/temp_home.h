#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace mirla::test {

// A fresh folder under the system's temporary directory that HOME points at while the object lives;
// the folder and its files are removed afterwards.
class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;

  private:
    std::filesystem::path path_;
    std::optional<std::string> old_home_;
};

}  // namespace mirla::test
