// Scheme 150 "Magellan Navigation large blocks".
#include "bbm/BBMgr_Magellan_Nav_Skip.h"

#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

BadBlockMgr* BBMgr_Magellan_Nav_Skip::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Magellan_Nav_Skip(*params);
}

void BBMgr_Magellan_Nav_Skip::Initialize() {
  if (!m_pSpecialBBmark) {
    if (m_dev_word_size != 1) {
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "device data width specified niether 16 nor 8!?");
    }
    m_pSpecialBBmark = TakeMarkArray(*this, MARK_ENTRIES, __LINE__, SOURCE_FILE);
    m_pSpecialBBmark[5] = 3;  // low byte of spare position 5, AND
    m_pSpecialBBmark[MARK_ENTRIES - 1] = 15;
  }
  BadBlockMgr::Initialize();
}

BBMgr_Magellan_Nav_Skip::~BBMgr_Magellan_Nav_Skip() {
  GiveHostBuffer(m_flash_api_p, m_pSpecialBBmark);
  dbgprintf("BBMgr_Magellan_Nav_Skip: dtor\n");
}

BB_SCHEME_REGISTER(BBMgr_Magellan_Nav_Skip, 150, "Magellan Navigation large blocks",
                   BBMgr_Magellan_Nav_Skip::SOURCE_FILE);
