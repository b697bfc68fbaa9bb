// The scheme harness: a fake engine side that drives a bad-block scheme
// through its contract in the engine's power-up order, against the virtual
// host, with per-socket factory bad-block lists as input. Every scheme is
// tested the same way before (and without) the engine.
//
//   scheme_harness::SchemeJob job;
//   job.scheme_id = 1;
//   job.bad_blocks[0] = {2, 6};            // socket index 0 (operator socket 4)
//   scheme_harness::SchemeHarness h(job);
//   h.start();                             // construct .. BadBlocksReadNotify
//   EXPECT_EQ(h.translate(5)[0], 7u);
//   h.destroy();                           // DeleteObj (also done by the destructor)
//
// Errors the scheme raises come out of the call as HostError (FlashProgAPI.h).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FlashProgAPI.h"
#include "bbm/BadBlockMgr.h"

namespace host {
class VirtualHost;
}

namespace scheme_harness {

// The construction record the engine fills for this device (1,024 blocks x
// 64 pages x 2,048 + 64 bytes, 8-bit bus, 20 bad blocks per socket).
BadBlockMgr::BB_SCHEME_PARAMS device_params();

// One MisCompare call as the host saw it.
struct MisCompareCall {
  u32 op;
  u8 mask;
  u32 address;
  u16 expected;
};

struct SchemeJob {
  // "Bad block handling type"; absent from the job when set_scheme_id is false.
  u32 scheme_id = 1;
  bool set_scheme_id = true;
  // Record handed to Construct (FlashApi is filled by the harness).
  BadBlockMgr::BB_SCHEME_PARAMS params = device_params();
  // Further special features (numbers and buffers).
  std::map<std::string, u32> features;
  std::map<std::string, std::vector<u8>> feature_buffers;
  // Factory bad blocks by socket index (bit i of a mask; operator socket 4 - i).
  std::array<std::vector<u32>, 4> bad_blocks;
  // Sockets the job selects (bit i = socket index i).
  u8 sockets = 0xF;
  // Image bytes (pages of main + spare bytes back to back); the window spans
  // params.ImgBlocks blocks and is padded with 0xFF; JobInfoGet(18) answers
  // the size of `image`. Empty = an erased window with a counter pattern:
  // each page starts with its block (high, low byte) and page number, and
  // JobInfoGet(18) answers 0.
  std::vector<u8> image;
  // The host's MemBufGet answers null from this call on (0 = never).
  u32 membuf_fail_from = 0;
  // Size of the host's work area (WorkspaceGet).
  u32 workspace_bytes = 32u << 20;
  // The host's ByteOrderGet(8) answer.
  bool byte_order = true;
};

// A page as the scheme delivered it.
struct PageData {
  BadBlockMgr::DATA_MODE_E mode;
  std::array<uchar*, 4> data;
  u32 words;       // NumWordsProgPerPageGet
  u32 read_words;  // NumWordsReadPerPageGet
};

class SchemeHarness {
 public:
  explicit SchemeHarness(SchemeJob job);
  ~SchemeHarness();
  SchemeHarness(const SchemeHarness&) = delete;
  SchemeHarness& operator=(const SchemeHarness&) = delete;

  // ---- steps, in the engine's order (each may be called on its own)
  // GetAllBBSchemes, then BadBlockMgr::Construct(&params, null) in the arena,
  // after the engine's and the bus object's blocks (440 and 244 bytes).
  BadBlockMgr* construct();
  // GetBadBlockMarkOffset (kept in mark_offset()), Initialize, NewImageDataNotify.
  void initialize();
  // The power-up reporting sequence: GetBlocksToMarkBad, NewDevicesNotify,
  // ReportBadBlock for each bad block in ascending order (mask of the enabled
  // sockets it is bad on), ReportBackBadBlock, PostBadBlockInfo,
  // BadBlocksReadNotify. Answers BadBlocksReadNotify's answer. A nonzero
  // ReportBadBlock answer raises 553 as the engine does.
  int power_up();
  // construct + initialize + power_up; answers power_up's answer.
  int start();
  // CleanUpGetBlocksToMarkBad, as at every power-down.
  void power_down();
  // DeleteObj and the release of the engine's and the bus object's blocks.
  void destroy();

  // ---- translation and page data
  std::array<u32, 4> translate(u32 logical);
  // The physical block of every logical block below NumBlocksProgGet(), per socket.
  std::vector<std::array<u32, 4>> translation_table();
  PageData page(u32 block, u32 page);
  uchar* read_page(u32 block, u32 page);
  // Byte offset of `p` in the image window.
  std::size_t window_offset(const uchar* p) const;

  // ---- state
  BadBlockMgr* scheme() const { return m_scheme; }
  u32 mark_offset() const { return m_mark_offset; }
  int blocks_to_mark_result() const { return m_mark_result; }
  // One socket mask per physical block, as the engine reported them.
  const std::vector<u8>& bad_block_info() const { return m_info; }
  ImagePageInfo& window() { return m_window; }
  FlashProgAPI& host();
  // The virtual host itself: block sets, buffers, errors, problems().
  host::VirtualHost& vhost();

  // ---- what the host saw
  const std::vector<std::string>& event_log() const;
  std::vector<MisCompareCall> miscompares() const;
  // Sockets failed through MisCompare, and the sockets still enabled.
  u8 failed_sockets() const;
  u8 enabled_sockets() const;
  // From now on event_log() and miscompares() show only what follows.
  void clear_host_log();
  // Debug channel text since the harness started (or the last clear).
  std::string debug_text() const;
  void debug_clear();

  struct Host;  // the host services object behind the harness

 private:
  SchemeJob m_job;
  std::unique_ptr<Host> m_host;
  BadBlockMgr::BB_SCHEME_PARAMS m_params{};
  std::size_t m_log_from = 0;
  std::size_t m_miscompares_from = 0;
  mutable std::vector<std::string> m_log_tail;
  ImagePageInfo m_window{};
  std::vector<u8> m_info;
  BadBlockMgr* m_scheme = nullptr;
  void* m_engine_block = nullptr;
  void* m_bus_block = nullptr;
  u32 m_mark_offset = 0;
  int m_mark_result = BadBlockMgr::BB_MARKBAD_NONE;
  int m_mark_counts[4] = {};
  u32* m_mark_lists[4] = {};
};

// Writes the counter pattern into an erased window: each page's first three
// bytes name its block (high, low) and page.
void write_counter_pattern(std::vector<u8>& window, const BadBlockMgr::BB_SCHEME_PARAMS& p);

}  // namespace scheme_harness
