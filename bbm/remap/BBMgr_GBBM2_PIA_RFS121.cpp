// Scheme 77 "Samsung GBBM2.2 For PIA File": the GBBM 2.2 layout with five PCB
// pages from the heap, the partitions read until the first missing one (their
// start and length in bytes when "Partition Table Format start size" is
// nonzero), one-sector maps, a four-byte code of its own in the spare area of
// large pages, and the PCB blocks read back like data.
#include <cstring>

#include "bbm/EccGen.h"
#include "bbm/remap/Gbbm22Template.h"
#include "ose.h"

using namespace gbbm2;
using gbbm22::B;
using gbbm22::F;
using gbbm22::H;

namespace {

// The same on 1,024- and 2,048-word pages; the spare pieces are copied.
constexpr gbbm22::AssembledPage kPages[] = {
    {2, 0, {F(0), F(0), B, B}},
    {2, 1, {F(3), F(3), H(3), H(3)}},
    {4, 0, {F(2), F(2), F(1), F(1)}},
    {4, 1, {F(4), F(4), H(4), H(4)}},
};

}  // namespace

class BBMgr_GBBM2_PIA_RFS121 : public Gbbm22XsrTemplate {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_GBBM2_PIA_RFS121.cpp";
  static constexpr Gbbm2Variant kVariant = Variant22(SOURCE_FILE, true, 5, 5);
  static constexpr Gbbm22Variant kVariant22 = {
      .pages_1024 = {.rows = kPages, .count = 4},
      .pages_2048 = {.rows = kPages, .count = 4},
      .lock_signature_names_second = false,
      .page5 = Gbbm22Variant::PAGE5_NONE,
      .sector_codes = false,
      .partition_version = 0x00011000,
  };

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_GBBM2_PIA_RFS121(*params);
  }
  explicit BBMgr_GBBM2_PIA_RFS121(const BB_SCHEME_PARAMS& p) : Gbbm22XsrTemplate(p, kVariant, kVariant22) {
    dbgprintf("BBMgr_GBBM2_PIA_RFS121::ctor\n");
  }
  ~BBMgr_GBBM2_PIA_RFS121() override { dbgprintf("BBMgr_GBBM2_PIA_RFS121: dtor\n"); }

  // The four code bytes of 512 bytes: EccGen3 inverted, then F0 for an even
  // number of one bits, A0 for an odd one.
  static void GetECC(const unsigned char* data, unsigned char* code) {
    EccGen3(data, true);
    std::memcpy(code, ecc_gen, 3);
    u32 ones = 0;
    for (u32 i = 0; i < SECTOR_BYTES; ++i) ones += u32(__builtin_popcount(data[i]));
    code[3] = (ones & 1) ? 0xA0 : 0xF0;
  }

 protected:
  // 1 + the partitions read with a nonzero start and length, at most the
  // partitions read.
  u32 PartitionRecords() const override {
    u32 entries = 1;
    for (u32 i = 0; i < m_parts.m_read; ++i) {
      entries += m_parts.m_dwDevicePartitionStart[i] != 0 && m_parts.m_dwDevicePartitionLength[i] != 0 ? 1 : 0;
    }
    return entries < m_parts.m_read ? entries : m_parts.m_read;
  }
  void LargePageCode(const uchar* page, uchar* spare) override { GetECC(page, spare + 8); }
};

BB_SCHEME_REGISTER(BBMgr_GBBM2_PIA_RFS121, 77, "Samsung GBBM2.2 For PIA File", BBMgr_GBBM2_PIA_RFS121::SOURCE_FILE);
