// Scheme 248 "Monahans with BCH ECC": the NR relocation table with the boot
// ROM's 30-byte BCH parity of the page at spare 32..61. Its traces carry
// scheme 108's class name.
#include <cstring>

#include "bbm/Monahans_BCH.h"
#include "bbm/remap/NrRelocation.h"

namespace {

// Swaps the bytes of each pair over the first `bytes` bytes.
void SwapHLBytes_0(unsigned char* data, unsigned long bytes) {
  for (unsigned long i = 0; i + 1 < bytes; i += 2) {
    const unsigned char a = data[i];
    data[i] = data[i + 1];
    data[i + 1] = a;
  }
}

}  // namespace

class BBMgr_Monahans_with_BCH_ECC : public NrRelocationMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_Monahans_with_BCH_ECC.cpp";
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_Monahans_with_BCH_ECC(*params);
  }
  explicit BBMgr_Monahans_with_BCH_ECC(const BB_SCHEME_PARAMS& p) : NrRelocationMgr(p, kVariant) {}

 protected:
  void CheckCodeRoom() const override {
    if (m_bUpdateECC) CheckParityRoom();
  }
  // 8-bit bus: the parity of the page buffer; 16-bit bus: of a pair-swapped
  // scratch copy; any other width stores nothing.
  void StoreSpareCode(uchar* page) override {
    uchar parity[30];
    if (m_dev_word_size == 1) {
      CalBootRomEcc(page, parity);
    } else if (m_dev_word_size == 2) {
      const u32 bytes = TablePageBytes();
      auto* copy = static_cast<uchar*>(nr_family::TakeBuffer(*this, bytes, __LINE__, SOURCE_FILE));
      std::memcpy(copy, page, bytes);
      SwapHLBytes_0(copy, bytes);
      CalBootRomEcc(copy, parity);
      m_flash_api_p->MemBufFree(copy);
    } else {
      return;
    }
    StoreBootRomParity(page, parity);
  }

 private:
  static const Variant kVariant;
};

const NrRelocationMgr::Variant BBMgr_Monahans_with_BCH_ECC::kVariant = {
    .trace_name = "BBMgr_Monahans",
    .source_file = SOURCE_FILE,
};

BB_SCHEME_REGISTER(BBMgr_Monahans_with_BCH_ECC, 248, "Monahans with BCH ECC", BBMgr_Monahans_with_BCH_ECC::SOURCE_FILE);
