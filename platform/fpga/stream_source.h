// The host's image stream as the Hyper-Lane stream controller sees it. The
// host's MassStorageCtl implements this and tells the FPGA model where the
// stream stands (FpgaModel::stream_positioned); the model never knows the host.
#pragma once

#include <cstdint>

namespace fpga {

class StreamSource {
 public:
  virtual ~StreamSource() = default;
  // Copies up to `n` bytes of the stream starting at byte `position` into
  // `dst`; answers the bytes delivered (fewer only past the stream's end).
  virtual std::uint32_t stream_read(std::uint64_t position, std::uint8_t* dst, std::uint32_t n) = 0;
};

}  // namespace fpga
