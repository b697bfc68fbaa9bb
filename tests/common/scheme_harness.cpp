// The scheme harness: the engine's side of the scheme contract.
#include "common/scheme_harness.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include "board/board.h"
#include "bus.h"
#include "fpga/fpga_map.h"
#include "frame/LM_Phapi.h"
#include "frame/lm_alg.h"
#include "host/VirtualHost.h"
#include "ose_sim.h"

namespace scheme_harness {

BadBlockMgr::BB_SCHEME_PARAMS device_params() {
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.DevBlocks = 1024;
  p.ImgBlocks = 1024;
  p.PagesPerBlock = 64;
  p.BlkBadMax = 20;
  p.MainSize = 2048;
  p.SpareSize = 64;
  p.FlashApi = nullptr;
  p.DataWidth = 8;
  return p;
}

void write_counter_pattern(std::vector<u8>& window, const BadBlockMgr::BB_SCHEME_PARAMS& p) {
  // Page size in bus words times bits per word, in bytes: (2048 + 64) * 8 / 8 = 2112. Block 1,
  // page 2 then starts at (64 + 2) * 2112 = 139392.
  const std::size_t page_bytes = static_cast<std::size_t>(p.MainSize + p.SpareSize) * p.DataWidth / 8;
  for (u32 b = 0; b < p.ImgBlocks; ++b) {
    for (u32 pg = 0; pg < p.PagesPerBlock; ++pg) {
      const std::size_t at = (static_cast<std::size_t>(b) * p.PagesPerBlock + pg) * page_bytes;
      // A window shorter than the parameters describe ends the pattern at the first page without
      // room for all three bytes.
      if (at + 3 > window.size()) return;
      window[at] = static_cast<u8>(b >> 8);
      window[at + 1] = static_cast<u8>(b);
      window[at + 2] = static_cast<u8>(pg);
    }
  }
}

// ---- the board -------------------------------------------------------------
// The FPGA's registers as plain storage: the host writes the active-socket
// mask into the socket control register, the facade reads it back.
class RegisterFile final : public board::BusDevice {
 public:
  // The access width is ignored here: a read answers the whole stored value, or 0 for an address
  // not yet written.
  std::uint32_t read(std::uint32_t addr, int) override {
    auto it = m_regs.find(addr);
    return it == m_regs.end() ? 0 : it->second;
  }
  void write(std::uint32_t addr, std::uint32_t value, int) override { m_regs[addr] = value; }

 private:
  std::map<std::uint32_t, std::uint32_t> m_regs;
};

// ---- the host services object ----------------------------------------------
// The virtual host over a board whose FPGA window is a plain register file.
struct SchemeHarness::Host {
  // Declared before `vh` so that it is destroyed after it; the host's registers outlive the host.
  RegisterFile fpga;
  std::unique_ptr<host::VirtualHost> vh;
};

// ---- the harness -----------------------------------------------------------

SchemeHarness::SchemeHarness(SchemeJob job) : m_job(std::move(job)), m_host(std::make_unique<Host>()) {
  m_params = m_job.params;
  const u32 page_bytes = (m_params.MainSize + m_params.SpareSize) * m_params.DataWidth / 8;

  host::HostConfig cfg;
  cfg.image_blocks = m_params.ImgBlocks;
  cfg.pages_per_block = m_params.PagesPerBlock;
  cfg.page_bytes = page_bytes;
  // The image is moved, not copied, so `m_job.image` no longer holds it after this.
  cfg.image = std::move(m_job.image);
  cfg.features = m_job.features;
  // Set after the job's features, so `scheme_id` wins over an entry of the same name in them.
  if (m_job.set_scheme_id) cfg.features["Bad block handling type"] = m_job.scheme_id;
  cfg.feature_buffers = m_job.feature_buffers;
  cfg.selected_sockets = static_cast<u8>(m_job.sockets & 0xF);
  cfg.membuf_fail_from = m_job.membuf_fail_from;
  cfg.workspace_bytes = m_job.workspace_bytes;
  cfg.byte_order = m_job.byte_order;
  // Has to be noted now, because `cfg` is moved into the host below.
  const bool counter = cfg.image.empty();

  // A fresh board with the FPGA on chip select 3, the host (which writes the
  // job's socket mask into the FPGA), and a fresh module with the host
  // registered, as at signal 3.
  board::reset(board::Config{});
  board::map(board::FPGA_BASE, board::FPGA_SIZE, &m_host->fpga);
  simclock::reset();
  ose::sim::debug_clear();
  m_host->vh = std::make_unique<host::VirtualHost>(std::move(cfg));
  if (counter) write_counter_pattern(m_host->vh->window_bytes(), m_params);
  lm_alg_static_init();
  LM_Phapi::LMRegisterAPI(m_host->vh.get());

  // Construct gets the address of `m_params`, so the host pointer must be in the record before
  // construct() runs.
  m_params.FlashApi = m_host->vh.get();
  m_window = m_host->vh->image_window();
  m_info.assign(m_params.DevBlocks, 0);
}

SchemeHarness::~SchemeHarness() {
  // DeleteObj may raise a HostError, which must not leave a destructor. The unmap below still
  // runs, and the host itself is released only after this body.
  try {
    destroy();
  } catch (...) {
  }
  board::unmap(&m_host->fpga);
  lm_alg_static_init();
}

FlashProgAPI& SchemeHarness::host() { return *m_host->vh; }
host::VirtualHost& SchemeHarness::vhost() { return *m_host->vh; }

BadBlockMgr* SchemeHarness::construct() {
  if (m_scheme) throw std::logic_error("scheme harness: construct() called twice");
  // The engine object and the bus object hold the arena's first two blocks.
  if (!m_engine_block) m_engine_block = LM_Phapi::AlignedBufGet(440);
  if (!m_bus_block) m_bus_block = LM_Phapi::AlignedBufGet(244);
  BadBlockMgr::GetAllBBSchemes();
  m_scheme = BadBlockMgr::Construct(&m_params, nullptr);
  if (!m_scheme) throw std::logic_error("scheme harness: Construct gave no object");
  return m_scheme;
}

void SchemeHarness::initialize() {
  if (!m_scheme) construct();
  // Read before Initialize, in the engine's order; mark_offset() answers 0 until then.
  m_mark_offset = m_scheme->GetBadBlockMarkOffset();
  m_scheme->Initialize();
  m_scheme->NewImageDataNotify();
}

// Can run again on the same scheme: the masks, counts and lists are rebuilt from the job each
// time, and a missing scheme is constructed and initialized first.
int SchemeHarness::power_up() {
  if (!m_scheme) initialize();
  host::VirtualHost& h = *m_host->vh;
  // The factory scan: one mask per block over the enabled sockets.
  std::fill(m_info.begin(), m_info.end(), 0);
  // Taken from the host rather than the job, so a socket the host has since disabled contributes
  // no bad blocks.
  const u8 scanned = h.enabled_sockets();
  for (int s = 0; s < 4; ++s) {
    if (!(scanned & (1u << s))) continue;
    for (u32 b : m_job.bad_blocks[s]) {
      // Block 5 bad on sockets 0 and 2 gets 0x01 | 0x04 = 0x05. Block numbers beyond the device
      // are dropped.
      if (b < m_info.size()) m_info[b] |= static_cast<u8>(1u << s);
    }
  }

  std::vector<u8> mark_page(static_cast<std::size_t>(m_scheme->m_page_sz_bytes) + 1, 0xFF);
  int mark_pages = 0;
  // Null lists make the merge below skip sockets for which the scheme supplies none, and no
  // pointer from an earlier power-up is followed.
  for (int s = 0; s < 4; ++s) {
    m_mark_counts[s] = 0;
    m_mark_lists[s] = nullptr;
  }
  m_mark_result = m_scheme->GetBlocksToMarkBad(m_mark_counts, m_mark_lists, mark_page.data(), &mark_pages);
  // Blocks the scheme wants marked join the factory ones, so they are reported to it as bad too.
  // The harness programs no marks; with other results the lists are ignored.
  if (m_mark_result == BadBlockMgr::BB_MARKBAD_WRITE || m_mark_result == BadBlockMgr::BB_MARKBAD_LIST_ONLY) {
    for (int s = 0; s < 4; ++s) {
      if (!(scanned & (1u << s)) || !m_mark_lists[s]) continue;
      for (int i = 0; i < m_mark_counts[s]; ++i) {
        const u32 b = m_mark_lists[s][i];
        if (b < m_info.size()) m_info[b] |= static_cast<u8>(1u << s);
      }
    }
  }

  m_scheme->NewDevicesNotify();
  for (u32 b = 0; b < m_info.size(); ++b) {
    // A block good on all scanned sockets has mask 0 and is not reported.
    if (m_info[b] && m_scheme->ReportBadBlock(m_info[b], b) != 0) {
      h.ExceptionThrow(553, 0, "scheme_harness", "Unknown error calling ReportBadBlock");
    }
  }
  // The scheme gets the harness's own array, so bad_block_info() shows any change it makes there.
  m_scheme->ReportBackBadBlock(m_info.data());
  m_scheme->PostBadBlockInfo();
  return m_scheme->BadBlocksReadNotify();
}

int SchemeHarness::start() {
  // Called outright, although initialize() would do it, so a second start() without destroy()
  // throws.
  construct();
  initialize();
  return power_up();
}

void SchemeHarness::power_down() {
  // Hands back the same arrays that GetBlocksToMarkBad filled in power_up().
  if (m_scheme) m_scheme->CleanUpGetBlocksToMarkBad(m_mark_counts, m_mark_lists);
}

void SchemeHarness::destroy() {
  if (m_scheme) {
    BadBlockMgr* s = m_scheme;
    // Cleared before DeleteObj so that, if it throws, the destructor's own destroy() does not
    // delete the object twice. A repeated call finds nulls and does nothing.
    m_scheme = nullptr;
    s->DeleteObj();
  }
  // The blocks go back in reverse order of construct(), after the scheme that was built behind
  // them.
  if (m_bus_block) {
    LM_Phapi::AlignedBufFree(m_bus_block);
    m_bus_block = nullptr;
  }
  if (m_engine_block) {
    LM_Phapi::AlignedBufFree(m_engine_block);
    m_engine_block = nullptr;
  }
}

std::array<u32, 4> SchemeHarness::translate(u32 logical) {
  // Starts as the identity, so a socket whose entry the scheme leaves alone shows the logical
  // number. A scheme must already exist.
  std::array<u32, 4> phys{logical, logical, logical, logical};
  m_scheme->BlockNumTranslate(logical, phys.data());
  return phys;
}

std::vector<std::array<u32, 4>> SchemeHarness::translation_table() {
  std::vector<std::array<u32, 4>> table;
  const u32 n = m_scheme->NumBlocksProgGet();
  table.reserve(n);
  for (u32 l = 0; l < n; ++l) table.push_back(translate(l));
  return table;
}

PageData SchemeHarness::page(u32 block, u32 page) {
  PageData d{};
  d.mode = BadBlockMgr::DATA_MODE_SHARED;
  // Pointers the scheme does not set stay null in the result.
  uchar* data[4] = {};
  m_scheme->PageDataGet(block, page, d.mode, data, m_window);
  for (int s = 0; s < 4; ++s) d.data[s] = data[s];
  d.words = m_scheme->NumWordsProgPerPageGet(block, page);
  d.read_words = m_scheme->NumWordsReadPerPageGet(block, page);
  return d;
}

uchar* SchemeHarness::read_page(u32 block, u32 page) {
  uchar* data = nullptr;
  m_scheme->PageDataGetRead(block, page, data, m_window);
  return data;
}

std::size_t SchemeHarness::window_offset(const uchar* p) const {
  // Only meaningful for a pointer into the window, not for a buffer of the scheme's own. With
  // 2112-byte pages and 64 pages per block, block 1 starts at 135168.
  return static_cast<std::size_t>(p - m_host->vh->window_bytes().data());
}

const std::vector<std::string>& SchemeHarness::event_log() const {
  const auto& all = m_host->vh->event_log();
  if (m_log_from == 0) return all;
  // Rebuilt only when lines were added, so references stay valid between posts.
  if (m_log_tail.size() != all.size() - m_log_from) m_log_tail.assign(all.begin() + m_log_from, all.end());
  return m_log_tail;
}
std::vector<MisCompareCall> SchemeHarness::miscompares() const {
  std::vector<MisCompareCall> out;
  const auto& all = m_host->vh->miscompares();
  for (std::size_t i = m_miscompares_from; i < all.size(); ++i) {
    out.push_back({all[i].op, all[i].mask, all[i].address, all[i].expected});
  }
  return out;
}
u8 SchemeHarness::failed_sockets() const { return m_host->vh->failed_sockets(); }
u8 SchemeHarness::enabled_sockets() const { return m_host->vh->enabled_sockets(); }
void SchemeHarness::clear_host_log() {
  // Only the starting positions move: the host keeps its full records, and its failed and enabled
  // sockets are unaffected.
  m_log_from = m_host->vh->event_log().size();
  m_log_tail.clear();
  m_miscompares_from = m_host->vh->miscompares().size();
}
std::string SchemeHarness::debug_text() const { return ose::sim::debug_text(); }
void SchemeHarness::debug_clear() { ose::sim::debug_clear(); }

}  // namespace scheme_harness
