// Scheme 129 "NFC MPF": scheme 116 with its own fixed 64-entry mark array,
// always offered, and the factory-bad blocks filled with zeros.
#include <new>

#include "bbm/partition/BBMgr_GenericMPF.h"

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_NFC_ECC_Multiple_Parition.cpp";

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_NFC_ECC_Multiple_Parition(*params);
  }

  explicit BBMgr_NFC_ECC_Multiple_Parition(const BB_SCHEME_PARAMS& p) : BBMgr_GenericMPF(p) {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "device data width specified niether 16 nor 8!?");
    m_pNfcMarks = new (std::nothrow) u16[64]();
    if (!m_pNfcMarks) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, kNoMemory);
    if (m_dev_word_size == 1) {
      m_pNfcMarks[0] = 3;  // low byte of spare bytes 0 and 53
      m_pNfcMarks[53] = 3;
      m_pNfcMarks[54] = 15;
    } else {
      m_pNfcMarks[0] = 1;  // spare words 0 and 5
      m_pNfcMarks[5] = 1;
      m_pNfcMarks[6] = 15;
    }
  }

  ~BBMgr_NFC_ECC_Multiple_Parition() override { delete[] m_pNfcMarks; }

  int FillBadBlocksWithZeros() override { return 1; }
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_pNfcMarks; }

  u16* m_pNfcMarks = nullptr;
};

BB_SCHEME_REGISTER(BBMgr_NFC_ECC_Multiple_Parition, 129, "NFC MPF", "BBMgr_NFC_ECC_Multiple_Parition.cpp");
