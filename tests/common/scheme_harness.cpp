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

std::vector<u8> counter_image(const BadBlockMgr::BB_SCHEME_PARAMS& p) {
  const std::size_t page_bytes = static_cast<std::size_t>(p.MainSize + p.SpareSize) * p.DataWidth / 8;
  std::vector<u8> image(page_bytes * p.PagesPerBlock * p.ImgBlocks, 0xFF);
  for (u32 b = 0; b < p.ImgBlocks; ++b) {
    for (u32 pg = 0; pg < p.PagesPerBlock; ++pg) {
      u8* at = image.data() + (static_cast<std::size_t>(b) * p.PagesPerBlock + pg) * page_bytes;
      at[0] = static_cast<u8>(b >> 8);
      at[1] = static_cast<u8>(b);
      at[2] = static_cast<u8>(pg);
    }
  }
  return image;
}

// ---- the board -------------------------------------------------------------
// The FPGA's registers as plain storage: the host writes the active-socket
// mask into the socket control register, the facade reads it back.
class RegisterFile final : public board::BusDevice {
 public:
  std::uint32_t read(std::uint32_t addr, int) override {
    auto it = m_regs.find(addr);
    return it == m_regs.end() ? 0 : it->second;
  }
  void write(std::uint32_t addr, std::uint32_t value, int) override { m_regs[addr] = value; }

 private:
  std::map<std::uint32_t, std::uint32_t> m_regs;
};

// ---- the host services object ----------------------------------------------
// A small host of our own: special features, event log, MisCompare with
// socket states, block sets, tracked memory, job information 18.
struct SchemeHarness::Host final : FlashProgAPI {
  std::map<std::string, u32> features;
  std::map<std::string, std::vector<u8>> feature_buffers;
  std::vector<std::string> log;
  std::vector<MisCompareCall> miscompares;
  std::string image_size;
  u8 selected = 0xF;
  u8 failed = 0;
  u8 switched_off = 0;
  std::vector<bool> erase_set, program_set;
  std::set<void*> live;
  u32 current_op = 23;

  u8 enabled() const { return static_cast<u8>(selected & ~failed & ~switched_off & 0xF); }
  // The active-socket mask lives in bits 12-15 of the socket control register.
  void write_socket_mask() {
    const u32 addr = fpga_map::hwreg(HWREG_SOCKET_CTRL);
    const u32 old = bus_read16(addr);
    bus_write16(addr, static_cast<u16>((old & 0x0FFF) | (enabled() << 12)));
  }

  void Supply1Set(u16, u32) override {}
  void Supply2Set(u16, u32) override {}
  void Supply3Set(u16, u32) override {}
  void PinLevelSet(u32, u32, u32, u32) override {}
  u32 SysEvtChk() override { return 0; }
  void PinModeSet(u32, u32, u32) override {}
  void DelayUs(u32) override {}
  void DelayMs(u32) override {}
  u32 DevBaseAddrGet() override { return fpga_map::DEV_BASE; }
  u32 GangSktBaseAddrGet() override { return fpga_map::GANG_DATA; }
  u32 GangCmpAddrGet() override { return fpga_map::GANG_CMP; }
  u32 CmpMaskAddrGet() override { return fpga_map::CMP_MASK; }
  const char* JobInfoGet(u32 index) override {
    return index == JOB_INFO_IMAGE_SIZE ? image_size.c_str() : "";
  }
  bool ByteOrderGet(u32) override { return true; }
  u32 SingleSktBaseAddrGet() override { return fpga_map::SINGLE_DATA; }
  void BusPinsSet(u32, u32, u32, u32, u32) override {}
  u32 MisCompare(u32 op, u8 mask, u32 address, u16 expected) override {
    miscompares.push_back({op, static_cast<u8>(mask & 0xF), address, expected});
    failed |= static_cast<u8>(mask & 0xF);
    write_socket_mask();
    return enabled();
  }
  bool BlockFlagGet(u32 kind, u32 block) override {
    auto& set = kind == BLOCK_FLAG_ERASE ? erase_set : program_set;
    return block < set.size() && set[block];
  }
  void BlockFlagSet(u32 kind, u32 block, bool on) override {
    auto& set = kind == BLOCK_FLAG_ERASE ? erase_set : program_set;
    if (block < set.size()) set[block] = on;
  }
  void HWOptionSet(u32) override {}
  void* MemBufGet(u32 size) override {
    void* p = std::calloc(size ? size : 1, 1);
    if (p) live.insert(p);
    return p;
  }
  void MemBufFree(void* buffer) override {
    if (live.erase(buffer)) std::free(buffer);
  }
  bool SFValueGet(const char* name, u32* value) override {
    auto it = features.find(name ? name : "");
    if (it == features.end()) return false;
    *value = it->second;
    return true;
  }
  bool SFBufferGet(const char* name, u8** value) override {
    auto it = feature_buffers.find(name ? name : "");
    if (it == feature_buffers.end()) return false;
    u8* copy = static_cast<u8*>(MemBufGet(static_cast<u32>(it->second.size())));
    if (!copy) return false;
    std::memcpy(copy, it->second.data(), it->second.size());
    *value = copy;
    return true;
  }
  void EvtLogPost(const char* text) override { log.emplace_back(text ? text : ""); }
  bool PinValidChk(u32) override { return true; }
  [[noreturn]] void ExceptionThrow(u32 code, u16 line, const char* file, const char* text) override {
    throw HostError{code, line, file ? file : "", text ? text : ""};
  }
  void SocketStateSet(u32 state, u32 socket) override {
    if (socket < 1 || socket > 4) return;
    const u8 bit = static_cast<u8>(1u << (4 - socket));
    if (state == SOCKET_STATE_ENABLE) switched_off &= static_cast<u8>(~bit);
    else switched_off |= bit;
    write_socket_mask();
  }
  u32* CurrentOpGet() override { return &current_op; }
  u32 SocketStateGet(u16 socket) override {
    if (socket < 1 || socket > 4) return SOCKET_STATE_DISABLE;
    return (enabled() >> (4 - socket)) & 1 ? SOCKET_STATE_ENABLE : SOCKET_STATE_DISABLE;
  }
  u32 WorkspaceGet(void** base) override {
    *base = nullptr;
    return 0;
  }
  u32 ImageDataRead(u32, u8**, u32) override { return 0; }
  void ReadPhaseNotify(u32) override {}
  u32 HWRegAddrGet(u32 id) override { return fpga_map::hwreg(id); }
  void BadBlockScanNotify(u32) override {}
  void PinDriversEnable(u32) override {}
  void BlockFlagsApply() override {}
  u32 JobTypeGet() override { return 1; }
  bool MassStorageCtl(u32, u64*, u64*, u64*) override { return false; }

  ~Host() {
    for (void* p : live) std::free(p);
  }

  RegisterFile fpga;
};

// ---- the harness -----------------------------------------------------------

SchemeHarness::SchemeHarness(SchemeJob job) : m_job(std::move(job)), m_host(std::make_unique<Host>()) {
  Host& h = *m_host;
  h.features = m_job.features;
  if (m_job.set_scheme_id) h.features["Bad block handling type"] = m_job.scheme_id;
  h.feature_buffers = m_job.feature_buffers;
  h.selected = static_cast<u8>(m_job.sockets & 0xF);
  h.erase_set.assign(m_job.params.DevBlocks, true);
  h.program_set.assign(m_job.params.DevBlocks, true);

  m_params = m_job.params;
  m_params.FlashApi = m_host.get();
  const std::size_t page_bytes =
      static_cast<std::size_t>(m_params.MainSize + m_params.SpareSize) * m_params.DataWidth / 8;
  const std::size_t window_bytes = page_bytes * m_params.PagesPerBlock * m_params.ImgBlocks;
  m_image = m_job.image.empty() ? counter_image(m_params) : m_job.image;
  const std::size_t given = m_image.size();
  m_image.resize(std::max<std::size_t>(window_bytes, 1), 0xFF);
  h.image_size = m_job.image_size_text.empty() ? std::to_string(given) : m_job.image_size_text;

  m_window.beg_data_p = m_image.data();
  m_window.end_data_p = m_image.data() + m_image.size() - 1;
  m_window.beg_offset_lo = 0;
  m_window.start_sector = 0;
  m_window.num_sectors = m_params.ImgBlocks;
  m_window.stream_pos = ~0ull;
  m_info.assign(m_params.DevBlocks, 0);

  // A fresh board with the FPGA on chip select 3, the job's sockets enabled,
  // and a fresh facade with our host registered, as at signal 3.
  board::reset(board::Config{});
  board::map(board::FPGA_BASE, board::FPGA_SIZE, &h.fpga);
  simclock::reset();
  h.write_socket_mask();
  lm_alg_static_init();
  ose::sim::debug_clear();
  LM_Phapi::LMRegisterAPI(m_host.get());
}

SchemeHarness::~SchemeHarness() {
  try {
    destroy();
  } catch (...) {
  }
  board::unmap(&m_host->fpga);
  lm_alg_static_init();
}

FlashProgAPI& SchemeHarness::host() { return *m_host; }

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
  m_mark_offset = m_scheme->GetBadBlockMarkOffset();
  m_scheme->Initialize();
  m_scheme->NewImageDataNotify();
}

int SchemeHarness::power_up() {
  if (!m_scheme) initialize();
  Host& h = *m_host;
  // The factory scan: one mask per block over the enabled sockets.
  std::fill(m_info.begin(), m_info.end(), 0);
  const u8 scanned = h.enabled();
  for (int s = 0; s < 4; ++s) {
    if (!(scanned & (1u << s))) continue;
    for (u32 b : m_job.bad_blocks[s]) {
      if (b < m_info.size()) m_info[b] |= static_cast<u8>(1u << s);
    }
  }

  std::vector<u8> mark_page(static_cast<std::size_t>(m_scheme->m_page_sz_bytes) + 1, 0xFF);
  int mark_pages = 0;
  for (int s = 0; s < 4; ++s) {
    m_mark_counts[s] = 0;
    m_mark_lists[s] = nullptr;
  }
  m_mark_result = m_scheme->GetBlocksToMarkBad(m_mark_counts, m_mark_lists, mark_page.data(), &mark_pages);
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
    if (m_info[b] && m_scheme->ReportBadBlock(m_info[b], b) != 0) {
      h.ExceptionThrow(553, 0, "scheme_harness", "Unknown error calling ReportBadBlock");
    }
  }
  m_scheme->ReportBackBadBlock(m_info.data());
  m_scheme->PostBadBlockInfo();
  return m_scheme->BadBlocksReadNotify();
}

int SchemeHarness::start() {
  construct();
  initialize();
  return power_up();
}

void SchemeHarness::power_down() {
  if (m_scheme) m_scheme->CleanUpGetBlocksToMarkBad(m_mark_counts, m_mark_lists);
}

void SchemeHarness::destroy() {
  if (m_scheme) {
    BadBlockMgr* s = m_scheme;
    m_scheme = nullptr;
    s->DeleteObj();
  }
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
  return static_cast<std::size_t>(p - m_image.data());
}

const std::vector<std::string>& SchemeHarness::event_log() const { return m_host->log; }
std::vector<MisCompareCall> SchemeHarness::miscompares() const { return m_host->miscompares; }
u8 SchemeHarness::failed_sockets() const { return m_host->failed; }
u8 SchemeHarness::enabled_sockets() const { return m_host->enabled(); }
void SchemeHarness::clear_host_log() {
  m_host->log.clear();
  m_host->miscompares.clear();
}
std::string SchemeHarness::debug_text() const { return ose::sim::debug_text(); }
void SchemeHarness::debug_clear() { ose::sim::debug_clear(); }

}  // namespace scheme_harness
