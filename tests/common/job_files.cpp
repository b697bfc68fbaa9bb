/*
 * Gives each test folder a name of its own from the process id and a running counter, and passes
 * file bytes through unchanged in binary mode.
 */
#include "common/job_files.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  m_path = std::filesystem::temp_directory_path() /
           ("nandalg-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Process ids are reused, so a folder left by an earlier process is cleared first.
  std::filesystem::remove_all(m_path);
  std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& bytes) const {
  const auto p = m_path / name;
  // Lets `name` contain subfolders.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(m_path / name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + (m_path / name).string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testsupport
