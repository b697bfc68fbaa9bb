// Skip schemes with a protected block area.
#include "bbm/ProtectedAreaSkip.h"

#include <cstdio>

#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

ProtectedAreaSkip::ProtectedAreaSkip(const BB_SCHEME_PARAMS& p, const char* sourceFile,
                                     const ProtectedAreaLayout& layout)
    : SkipCopyBase(p, 0, sourceFile), m_layout(layout) {}

void ProtectedAreaSkip::Initialize() {
  BadBlockMgr::Initialize();
  if (m_spare_sz != SPARE_WORDS) {
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "Only Large page devices supportted by this BBM now");
  }
  if (m_layout.area_from_features) {
    if (!m_flash_api_p->SFValueGet(m_spec_func_needed_good_blk_start, &m_protect_start)) {
      ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file,
                     "Missed Special Feature 'Required good block area: Start block'");
    }
    if (!m_flash_api_p->SFValueGet(m_spec_func_needed_good_blk_size, &m_protect_blocks)) {
      ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file,
                     "Missed Special Feature 'Required good block area: Number of blocks'");
    }
    dbgprintf("RequiredGood Block start=#%d, Number of Required good block=#%d\n",
              static_cast<int>(m_protect_start), static_cast<int>(m_protect_blocks));
  } else {
    m_protect_start = m_layout.fixed_start;
    m_protect_blocks = m_layout.fixed_blocks;
  }
  if (m_pSpecialBBmark) return;
  if (m_dev_word_size != 1 && m_dev_word_size != 2) {
    ExceptionThrow(ERR_CONFIG, __LINE__, m_source_file, "device data width specified niether 16 nor 8!?");
  }
  m_pSpecialBBmark = TakeMarkArray(*this, m_spare_sz, __LINE__, m_source_file);
  if (m_dev_word_size == 1) {
    for (u32 i = 0; i < m_layout.count8; ++i) m_pSpecialBBmark[m_layout.positions8[i]] = m_layout.code8;
  } else {
    m_pSpecialBBmark[0] = 1;  // all 16 bits, AND
  }
  m_pSpecialBBmark[m_spare_sz - 1] = 15;
}

bool ProtectedAreaSkip::InProtectedArea(u32 block) const {
  return block >= m_protect_start && static_cast<u64>(block) - m_protect_start < m_protect_blocks;
}

int ProtectedAreaSkip::ReportBadBlock(u16 socketMask, u32 block) {
  if (!m_InitDone) ExceptionThrow(ERR_ASSERT, __LINE__, m_source_file, "not intialized");
  int result = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    const u16 bit = static_cast<u16>(1u << s);
    if (!(socketMask & bit)) continue;
    if (!InProtectedArea(block)) {
      BadBlockMgr::ReportBadBlock(bit, block);
      continue;
    }
    dbgprintf("%s::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is not allowed\n",
              m_layout.class_name, static_cast<int>(block), static_cast<int>(m_protect_start),
              static_cast<int>(m_protect_start + m_protect_blocks - 1));
    if (m_flash_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(bit), block << 12 | 2048, 0) == 0) {
      result = 1;
    }
  }
  return result;
}

ProtectedAreaSkip::~ProtectedAreaSkip() { GiveHostBuffer(m_flash_api_p, m_pSpecialBBmark); }
