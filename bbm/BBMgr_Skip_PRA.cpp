// Scheme 107 "Skip Bad Blocks within PrivateArea".
#include "bbm/BBMgr_Skip_PRA.h"

#include "frame/LM_Phapi.h"
#include "ose.h"

BadBlockMgr* BBMgr_Skip_PRA::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_PRA(*params);
}

void BBMgr_Skip_PRA::Initialize() {
  dbgprintf("BBMgr_Skip_PRA::Initialize ()\n");
  BadBlockMgr::Initialize();
  if (m_spare_sz != 64) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Only Large page devices supportted by this BBM now");
  }
  m_pra_blocks = 33;
  if (!m_flash_api_p->SFValueGet(kFeature, &m_pra_blocks)) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "Missed Special Feature 'Blocks of Private Area'");
  }
  if (m_pra_blocks > m_dev_blocks - m_blk_bad_max) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "the value of 'Blocks of Private Area' is over range!");
  }
  dbgprintf("Blocks of Private Area=#%d\n", static_cast<int>(m_pra_blocks));
}

u32 BBMgr_Skip_PRA::NumBlocksProgGet() { return m_img_blocks < m_pra_blocks ? m_img_blocks : m_pra_blocks; }

BBMgr_Skip_PRA::~BBMgr_Skip_PRA() { dbgprintf("BBMgr_Skip_PRA: dtor\n"); }

BB_SCHEME_REGISTER(BBMgr_Skip_PRA, 107, "Skip Bad Blocks within PrivateArea", BBMgr_Skip_PRA::SOURCE_FILE);
