// Scheme 225 "Boot Rom": the NR relocation table with the boot ROM's 30-byte
// BCH parity always written, and a pool of "RBA area: Number of blocks" blocks
// counted downward from its end or upward from "RBA area: Start block".
#include "bbm/Monahans_BCH.h"
#include "bbm/remap/NrRelocation.h"
#include "ose.h"

class BBMgr_BootRom : public NrRelocationMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_BootRom.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return new (ALIGNED_BUF_ARENA) BBMgr_BootRom(*params); }
  explicit BBMgr_BootRom(const BB_SCHEME_PARAMS& p) : NrRelocationMgr(p, kVariant) {
    m_NumReservedBlks = (2 * p.DevBlocks) / 100;
    m_RBAStartBlk = m_dev_blocks - m_NumReservedBlks;
    m_bUpdateECC = 1;
    m_bReserveDown = 1;
  }

  u32 m_RBAStartBlk;  // lowest pool block of the upward direction
  u8 m_bReserveDown;  // replacements counted downward from m_NextReservedBlk - 1

 protected:
  void ReadPoolFeatures() override {
    FlashProgAPI* api = m_flash_api_p;
    if (!api->SFValueGet(m_spec_func_RBA_size, &m_NumReservedBlks)) {
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Missed Special Feature 'RBA area: Number of blocks'");
    }
    if (m_NumReservedBlks > m_dev_blocks) {
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "the value of 'RBA area: Number of blocks' is over range!");
    }
    CheckTableSpace();
    CheckParityRoom();
    dbgprintf("Number of Reserved blocks=#%d\n", static_cast<int>(m_NumReservedBlks));
    u32 direction = 0;
    if (api->SFValueGet("Reserved block direction", &direction)) m_bReserveDown = direction == 1;
    // Without a start block the upward pool is the last R blocks of the device.
    m_RBAStartBlk = m_dev_blocks - m_NumReservedBlks;
    if (api->SFValueGet(m_spec_func_RBA_start, &m_RBAStartBlk) &&
        static_cast<u64>(m_RBAStartBlk) + m_NumReservedBlks < m_dev_blocks) {
      m_NextReservedBlk = m_RBAStartBlk + m_NumReservedBlks;
    }
    const long long lowest = m_bReserveDown ? static_cast<long long>(m_NextReservedBlk) - m_NumReservedBlks
                                            : static_cast<long long>(m_RBAStartBlk);
    nr_family::RefusePoolInLogicalRange(*this, lowest, NumBlocksProgGet(), m_spec_func_RBA_start, __LINE__,
                                        SOURCE_FILE);
  }
  void SocketStart(int s) override {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Not Supportted A\n");
    dbgprintf("m_usBadBlkFound[skt] %d", static_cast<int>(m_usBadBlkFound[s]));
  }
  u32 Replacement(int s, u32 rank) override {
    return m_bReserveDown ? NthFreeDown(s, rank) : NthFreeUp(s, rank, m_RBAStartBlk);
  }
  // The parity of the page buffer itself on either bus width.
  void StoreSpareCode(uchar* page) override {
    uchar parity[30];
    CalBootRomEcc(page, parity);
    StoreBootRomParity(page, parity);
  }

 private:
  static const Variant kVariant;
};

const NrRelocationMgr::Variant BBMgr_BootRom::kVariant = {
    .trace_name = "BBMgr_BootRom",
    .source_file = SOURCE_FILE,
};

BB_SCHEME_REGISTER(BBMgr_BootRom, 225, "Boot Rom", BBMgr_BootRom::SOURCE_FILE);
