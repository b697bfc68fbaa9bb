// Helpers shared by the scheme framework tests.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FlashProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "common/scheme_harness.h"

namespace bbm_test {

// Runs `f` and answers the host error it raised (code 0 when none).
inline HostError error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const HostError& e) {
    return e;
  }
  return HostError{0, 0, "", ""};
}

// A job for scheme `id` on the device with a 16-block image window (small
// and fast; translation still spans the whole device).
inline scheme_harness::SchemeJob small_job(u32 id) {
  scheme_harness::SchemeJob job;
  job.scheme_id = id;
  job.params.ImgBlocks = 16;
  return job;
}

// Restores the registry as the start-up left it, so the extra registrations
// of a test do not leak into the others.
class RegistrySnapshot {
 public:
  RegistrySnapshot() : m_count(BadBlockMgr::iNumBBQEntries) {
    std::memcpy(m_saved, BadBlockMgr::BBQ_Ptrs, sizeof m_saved);
  }
  ~RegistrySnapshot() {
    std::memcpy(BadBlockMgr::BBQ_Ptrs, m_saved, sizeof m_saved);
    BadBlockMgr::iNumBBQEntries = m_count;
  }

 private:
  int m_count;
  BadBlockMgr::BB_QUERY_FN m_saved[BadBlockMgr::BBQ_MAX_ENTRIES];
};

inline std::string joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const auto& p : parts) all += p;
  return all;
}

}  // namespace bbm_test
