// libFuzzer target over the job-file reader: any input is either a job or a
// JobError naming the field; nothing else may escape, crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "job.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    // Relative file names resolve to a folder that does not exist.
    vprog::parse_job(text, "/nonexistent/fuzz-jobfile");
  } catch (const vprog::JobError&) {
  }
  return 0;
}
