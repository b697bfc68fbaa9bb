// Job files for tests: a scratch folder that holds a job and its files, and
// the minimal job text the tests extend.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  // Writes `bytes` to `name` inside the folder; answers the file's path.
  std::filesystem::path write(const std::string& name, const std::string& bytes) const;
  // The whole file `name` inside the folder.
  std::string read(const std::string& name) const;

 private:
  std::filesystem::path m_path;
};

}  // namespace testsupport
