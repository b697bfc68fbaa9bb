// Scheme 60 "Skip with Specail Bad Block Mark".
#include "bbm/BBMgr_Skip_BBMark.h"

#include <string>

#include "frame/LM_Phapi.h"
#include "ose.h"

using namespace skip_family;

BadBlockMgr* BBMgr_Skip_BBMark::Construct(BB_SCHEME_PARAMS* params) {
  return new (ALIGNED_BUF_ARENA) BBMgr_Skip_BBMark(*params);
}

void BBMgr_Skip_BBMark::Initialize() {
  BadBlockMgr::Initialize();
  if (m_pSpecialBBmark) return;

  u32 offset = 0;
  u32 mask = 0;
  SFValueGetPrivate(kOffsetFeature, &offset, __LINE__, SOURCE_FILE);
  m_flash_api_p->SFValueGet(kMaskFeature, &mask);
  // Entry 31 is the end code: a third mark there, or past the array, is refused.
  if (offset >= MARK_ENTRIES - 1) {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE,
                   (std::string("Unexpected setting for ") + kOffsetFeature).c_str());
  }
  u16 code = 0;
  if (m_dev_word_size == 1) {
    code = 3;  // the byte, AND
  } else if (m_dev_word_size == 2) {
    switch (mask) {
      case 0: code = 1; break;  // all 16 bits, AND
      case 1: code = 3; break;  // low byte
      case 2: code = 5; break;  // high byte
      default:
        // No code would leave the scan without any mark position.
        ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE,
                       (std::string("Unexpected setting for ") + kMaskFeature).c_str());
    }
  } else {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "device data width specified niether 16 nor 8!?");
  }

  m_pSpecialBBmark = TakeMarkArray(*this, MARK_ENTRIES, __LINE__, SOURCE_FILE);
  m_pSpecialBBmark[MARK_ENTRIES - 1] = 15;
  m_pSpecialBBmark[0] = code;
  m_pSpecialBBmark[5] = code;
  m_pSpecialBBmark[offset] = code;
}

BBMgr_Skip_BBMark::~BBMgr_Skip_BBMark() {
  dbgprintf("BBMgr_Skip_BBMark: dtor\n");
  GiveHostBuffer(m_flash_api_p, m_pSpecialBBmark);
}

BB_SCHEME_REGISTER(BBMgr_Skip_BBMark, 60, "Skip with Specail Bad Block Mark", BBMgr_Skip_BBMark::SOURCE_FILE);
