// The host's image stream as the socket FPGA's stream controller sees it: a
// source of 512-byte sectors with a read position. The module never sees
// this; it positions the stream through MassStorageCtl, and the FPGA model
// pulls sectors from here. VirtualHost is the one implementation.
#pragma once

#include <cstdint>
#include <functional>

namespace host {

class ImageStream {
 public:
  static constexpr std::uint32_t SECTOR_BYTES = 512;

  virtual ~ImageStream() = default;

  // True when the job offers its image as a stream.
  virtual bool stream_active() const = 0;
  // Copies the next `count` sectors into dst (count * 512 bytes) and moves the
  // read position past them. Bytes past the end of the stream read 0xFF and
  // are counted as an overrun. Answers the sectors that lay inside the stream.
  virtual std::uint32_t stream_read(std::uint8_t* dst, std::uint32_t count) = 0;
  // Byte position of the next stream_read.
  virtual std::uint64_t stream_read_position() const = 0;
  // Length of the stream in bytes.
  virtual std::uint64_t stream_length() const = 0;
  // Called with the new position after every accepted MASS_STORAGE_SEEK, so a
  // stream controller can preload from there (empty = none).
  virtual void set_seek_listener(std::function<void(std::uint64_t)> listener) = 0;
};

}  // namespace host
