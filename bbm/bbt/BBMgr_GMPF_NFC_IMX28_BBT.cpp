// Scheme 281 "Generic MPF NFC IMX28 BBT": the GMPF partitions prepared for the
// i.MX28 boot ROM. The image's FCB in block 0 page 0 is checked (checksum and
// 5-bit byte code), the DBBT pages 0 and 4 of the boot-area blocks are built
// per socket with the socket's bad blocks, an optional chip-ID record goes
// into a chosen block, and the DBBT of devices programmed earlier is read
// back. Built pages carry 10 metadata bytes and four chunks of 512 data bytes
// each followed by 13 bytes of BCH parity (t = 8 over GF(2^13), LSB-first).
#include <cstring>

#include "bbm/bbt/BinaryBch.h"
#include "bbm/bbt/GmpfTemplate.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

namespace imx28 {
constexpr u32 META_BYTES = 10;
constexpr u32 CHUNK_DATA = 512;
constexpr u32 CHUNK_STRIDE = 525;
constexpr u32 PARITY_BYTES = 13;
constexpr u32 CHUNKS = 4;
constexpr u32 PAGE_BYTES = META_BYTES + CHUNKS * CHUNK_STRIDE;  // 2,110
static_assert(CHUNK_STRIDE == CHUNK_DATA + PARITY_BYTES, "a chunk is its data and its BCH parity");
static_assert(PAGE_BYTES <= 2048 + 64, "the boot page fits the device page");
constexpr u32 DBBT_COUNT_AT = 22;
constexpr u32 DBBT_PAGES_AT = 26;
constexpr u32 LIST_COUNT_AT = 14;
constexpr u32 LIST_ENTRIES_AT = 18;
// Entries of a list page that fit chunk 0's data (which ends at 522).
constexpr u32 LIST_MAX = (META_BYTES + CHUNK_DATA - LIST_ENTRIES_AT) / 4;
constexpr u32 FACTORY_MARK_AT = 2048;

// The FCB's 5-bit code of one byte.
inline uchar FcbCode(uchar d) {
  auto b = [d](int i) { return (d >> i) & 1; };
  const int c0 = b(6) ^ b(5) ^ b(3) ^ b(2);
  const int c1 = b(7) ^ b(5) ^ b(4) ^ b(2) ^ b(1);
  const int c2 = b(7) ^ b(6) ^ b(5) ^ b(1) ^ b(0);
  const int c3 = b(7) ^ b(4) ^ b(3) ^ b(0);
  const int c4 = b(6) ^ b(4) ^ b(3) ^ b(2) ^ b(1) ^ b(0);
  return static_cast<uchar>(c0 | c1 << 1 | c2 << 2 | c3 << 3 | c4 << 4);
}

// BCH parity of the four chunks: chunk 0 covers the metadata and its data.
inline void PageParity(uchar* page) {
  const BinaryBch& bch = bch_m13_t8_lsb();
  bch.Parity(page, META_BYTES + CHUNK_DATA, page + META_BYTES + CHUNK_DATA);
  for (u32 k = 1; k < CHUNKS; ++k) {
    uchar* data = page + META_BYTES + k * CHUNK_STRIDE;
    bch.Parity(data, CHUNK_DATA, data + CHUNK_DATA);
  }
}

inline uchar* ChunkParity(uchar* page, u32 k) { return page + META_BYTES + k * CHUNK_STRIDE + CHUNK_DATA; }

inline void PutLe32(uchar* p, u32 v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uchar>(v >> (8 * k));
}
inline u32 GetLe32(const uchar* p) { return p[0] | p[1] << 8 | p[2] << 16 | u32(p[3]) << 24; }
}  // namespace imx28

class BBMgr_GMPF_NFC_IMX28_BBT : public GmpfTemplate {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_GMPF_NFC_IMX28_BBT.cpp";
  static constexpr const char* kNotEnoughGood = "Not enough good blocks in partition %d on DUT%d \n";
  static constexpr const char* kNotFitting = "Programmed blocks of partition %d do not fit inside it on DUT%d";
  static constexpr GmpfForm kForm = {
      .qmp = {
          .source_file = SOURCE_FILE,
          .short_text = "Not enough blocks in partition %d on DUT%d \n",
          .gap = QmpGapRule::NONE,
          .mark = QmpMarkRule::FIXED64_RULE,
          .mark_pos5_alone = true,
          .own_checks = true,
      },
      .field_feature = "BBT Enabled",
      .field_preset = 1,
      .flags = GmpfFlagRule::BY_FIELD,
      .table = GmpfTableRule::BY_FIELD,
      .layout = FlashBbtParity::RS_ALL_CHUNKS,
      .mapped = GmpfMapped::NOT_USED_LEVEL2,
  };
  static constexpr u32 TABLE_PAGES_READ = 25;
  static constexpr u32 SIGNATURE_BYTES = 32;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return new (ALIGNED_BUF_ARENA) BBMgr_GMPF_NFC_IMX28_BBT(*params);
  }
  explicit BBMgr_GMPF_NFC_IMX28_BBT(const BB_SCHEME_PARAMS& p) : GmpfTemplate(p, kForm) {}
  ~BBMgr_GMPF_NFC_IMX28_BBT() override { Say(false, "IMX28 dtor %x", 0u); }

  // ---- Initialize
  void ReadFeatures() override {
    GmpfTemplate::ReadFeatures();
    FlashProgAPI* api = m_flash_api_p;
    api->SFValueGet("iMX FW Starting Block #", &m_FwBlock);
    api->SFValueGet("iMX DBBT Create?", &m_DbbtCreate);
    api->SFValueGet("iMX FCB Copies", &m_FcbCopies);
    api->SFValueGet("iMX DBBT Copies (if enabled)", &m_DbbtCopies);
    api->SFValueGet("ChipID-Programming", &m_ChipIdProg);
    api->SFValueGet("ChipID-Sector", &m_ChipIdBlock);
    std::memset(m_Signature, 0xFF, sizeof m_Signature);
    u8* text = nullptr;
    if (api->SFBufferGet("SIGNATURE", &text) && text) {
      // The host's copy holds at least SF_BUFFER_MIN_BYTES: the signature's
      // 32 bytes are taken as they stand, NULs included.
      static_assert(SIGNATURE_BYTES <= FlashProgAPI::SF_BUFFER_MIN_BYTES);
      if (text[0] != 0xFF) {
        Say(false, "BBMgr_CHIP_ID Signature found blk#: %d  %x %x %x...%x", static_cast<int>(m_ChipIdBlock), text[0],
            text[1], text[2], text[30]);
      }
      std::memcpy(m_Signature, text, SIGNATURE_BYTES);
      api->MemBufFree(text);
      m_ChipIdProg = 2;
    }
    Say(false, "BBMgr_IMX28_BBT built on %s %s - FW Blk:%d FCB:%x DBBT:%x %x %d %d dbg:%d", "May 24 2013",
        "08:26:53", static_cast<int>(m_FwBlock), static_cast<unsigned>(m_FcbCopies),
        static_cast<unsigned>(m_DbbtCopies), static_cast<unsigned>(m_DbbtCreate), static_cast<int>(m_ChipIdProg),
        static_cast<int>(m_ChipIdBlock), static_cast<int>(m_DebugLevel));
  }

  // The layout checks post their line before the template refuses the layout.
  void ConvertPartition(u32 i) override {
    if (m_PartEnd[i] > m_dev_blocks && m_PartEnd[i] != UNUSED) {
      Say(false, "Partition Table Error: Partition End Address exceeds device size %x  %d %d ", static_cast<unsigned>(i),
          static_cast<int>(m_dev_blocks), static_cast<int>(m_PartEnd[i]));
    }
  }
  void CheckLayout() override {
    for (u32 i = 0; i < m_NumPartitions; ++i) {
      if (m_PartEnd[i] == UNUSED) continue;
      const char* line = nullptr;
      if (m_PartEnd[i] < m_PartStart[i]) {
        line = "Partition Table Error: Partition Start address exceeds end address %x  %d %d %d";
      } else if (m_PartSize[i] < m_PartLength[i]) {
        line = "Partition Table Error: Partition length exceeds partition size %x  %d %d %d";
      }
      if (!line) continue;
      Say(false, line, static_cast<unsigned>(i), static_cast<int>(m_dev_blocks), static_cast<int>(m_PartStart[i]),
          static_cast<int>(m_PartEnd[i]));
      break;
    }
    GmpfTemplate::CheckLayout();
  }

  void SetProgramFlags() override {
    GmpfTemplate::SetProgramFlags();
    if (m_ChipIdProg == 0) return;
    // A chip-ID block outside the device would be written nowhere.
    if (m_ChipIdBlock >= m_dev_blocks) Fail(ERR_CONFIG, __LINE__, "ChipID-Sector exceeds device size.");
    m_flash_api_p->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, m_ChipIdBlock, true);
    m_flash_api_p->BlockFlagsApply();
    Say(false, "iMX28 - Enabled CHIP_ID Block: %d", static_cast<int>(m_ChipIdBlock));
  }

  int BBMDisturbBlankCheck() override { return 1; }

  // ---- MapBlocks
  int MapBlocks() override {
    m_Programming = 0;
    m_Once = 0;
    return GmpfTemplate::MapBlocks();
  }

  // Partition 0 always, and partition 1 with DBBT pages, map one to one: the
  // boot ROM skips the blocks its DBBT lists.
  bool MapPartition(int s, u32 i) override {
    bool alive = true;
    bool short_of_blocks = false;
    if (i >= 2) {
      alive = CheckPartition(s, i);
      short_of_blocks = u64(m_PartBadCount[s][i]) + m_PartLength[i] > m_PartSize[i];
    } else {
      const u32 count = CountBad(s, i);
      m_PartBadCount[s][i] = count;
      if (count >= m_PartSize[i]) {
        char line[100];
        std::snprintf(line, sizeof line, kNotEnoughGood, static_cast<int>(i), static_cast<int>(ShownSocket(s)));
        short_of_blocks = true;
        alive = FailSocket(s, line);
      }
    }
    AssertPartition(i);
    if (!KeptPartition(i)) {
      WalkPartition(s, i, false);
      // The walk runs up from Start, but the last partition's programmed
      // blocks are its top blocks: a bad block below them pushes them out.
      if (!short_of_blocks && !ProgrammedBlocksFit(s, i)) {
        char line[100];
        std::snprintf(line, sizeof line, kNotFitting, static_cast<int>(i), static_cast<int>(ShownSocket(s)));
        alive = FailSocket(s, line);
      }
      return alive;
    }
    for (u32 b = m_PartStart[i]; b <= m_PartEnd[i]; ++b) {
      m_pBlockMap[s][b] = b;
      if (m_DebugLevel != 0 && InBadList(s, b)) {
        Say(false, "BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d",
            static_cast<int>(ShownSocket(s)), static_cast<int>(i), static_cast<int>(b - m_PartStart[i]),
            static_cast<int>(b), static_cast<int>(b), static_cast<int>(m_PartEnd[i]));
      }
    }
    return alive;
  }

  // A socket whose bad-block list would not fit a DBBT list page is failed.
  bool MapSocketDone(int s) override {
    if (m_DbbtCreate == 0 || BadCount(s) <= imx28::LIST_MAX) return true;
    char line[100];
    std::snprintf(line, sizeof line, "DBBT: %d bad blocks do not fit the DBBT page on DUT%d",
                  static_cast<int>(BadCount(s)), static_cast<int>(ShownSocket(s)));
    return FailSocket(s, line);
  }

  // ---- page data
  int PageContents(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override {
    mode = DATA_MODE_SHARED;
    const bool chip_id = m_ChipIdProg != 0 && block == m_ChipIdBlock;
    if (chip_id) {
      const bool whole = info.beg_data_p && info.end_data_p && info.end_data_p >= info.beg_data_p;
      if (!whole || window_bytes(info) > m_page_sz_bytes) {
        LM_Phapi::ExcErrorMsg(ERR_ASSERT, __LINE__, SOURCE_FILE, "assert failed: img_page_sz <= m_page_sz_bytes");
      }
      if (info.num_sectors != 1) {
        LM_Phapi::ExcErrorMsg(ERR_ASSERT, __LINE__, SOURCE_FILE, "assert failed: img_page_info.num_sectors == 1");
      }
      for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = info.beg_data_p;
    } else {
      BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    if (block < m_FwBlock) {
      BootAreaPage(block, page, mode, data);
    } else if (chip_id && page == 0 && m_Programming == 1) {
      ChipIdPage(block, page, mode, data, window_bytes(info));
    }
    if (block < m_FwBlock || InKeptPartition(block))
      DropBadBlockData(block, page, mode, data, "PageDataGet-Device bad block igored DUT %x block: %x");
    return 0;
  }

  // ---- read-back
  int BB_InitialHandleBBMark() override {
    for (auto& st : m_DbbtState) st = 0;
    for (auto& seen : m_DbbtSeen) seen = false;
    return GmpfTemplate::BB_InitialHandleBBMark();
  }
  int BB_TableGetNumPages() override { return static_cast<int>(TABLE_PAGES_READ); }
  int BB_TableQueryPage(int i, int& block, int& page) override {
    if (i < 0 || static_cast<u32>(i) >= TABLE_PAGES_READ) return 0;
    page = i % 5;
    block = 4 + i / 5;
    if (m_DebugLevel > 2) Say(false, "TableQuery  pI, bchkI, pchkI  %d %d %d", i, block, page);
    return 1;
  }
  int BB_TableAnalyzeResult(int i, u16** pages) override;
  void PostMixed(int s) override {
    Say(false, "Fresh and Reprogram devices are mixed  skt:%x badDUT:%x %x", static_cast<unsigned>(ShownSocket(s)),
        1u << s, static_cast<unsigned>(m_TableFoundIndex));
  }

 private:
  u32 window_bytes(const ImagePageInfo& info) const {
    return static_cast<u32>(info.end_data_p - info.beg_data_p) + 1;
  }
  void ComputeCheckSum_IMX28(const uchar* page, uchar* sum, u32 start, u32 count);
  void CheckFcb(u32 block, u32 page, const uchar* p);
  void BootAreaPage(u32 block, u32 page, DATA_MODE_E& mode, uchar** data);
  void BuildDbbtHeader(int s, u32 block, u32 page, uchar* buf);
  bool BuildDbbtList(int s, uchar* buf);
  void ChipIdPage(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, u32 image_bytes);
  // Partitions mapped one to one, bad blocks included.
  bool KeptPartition(u32 i) const { return i == 0 || (i == 1 && m_DbbtCreate != 0); }
  bool InKeptPartition(u32 block) const {
    for (u32 i = 0; i < 2 && i < m_UsedPartitions; ++i) {
      if (KeptPartition(i) && m_PartStart[i] <= block && block <= m_PartEnd[i]) return true;
    }
    return false;
  }

  void FinishSocketPage(uchar* buf) {
    if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, m_page_sz_bytes, nullptr, 16);
  }

  u32 m_FwBlock = 8;
  u32 m_FcbCopies = 4;
  u32 m_DbbtCreate = 0;
  u32 m_DbbtCopies = 4;
  u32 m_ChipIdProg = 0;
  u32 m_ChipIdBlock = 4096;
  uchar m_Signature[SIGNATURE_BYTES] = {};
  u32 m_Programming = 0;
  u32 m_Once = 0;
  u32 m_DbbtState[4] = {};
  bool m_DbbtSeen[4] = {};
};

// The complemented 32-bit sum of `count` bytes from `start`, least significant
// byte first into `sum`. Debug level 2 posts the sum; above 2 also the FCB code
// of every 16 bytes summed (a short last group padded with 0).
void BBMgr_GMPF_NFC_IMX28_BBT::ComputeCheckSum_IMX28(const uchar* page, uchar* sum, u32 start, u32 count) {
  u32 total = 0;
  for (u32 i = 0; i < count; ++i) total += page[start + i];
  total = ~total;
  for (int k = 0; k < 4; ++k) sum[k] = static_cast<uchar>(total >> (8 * k));
  if (m_DebugLevel < 2) return;
  Say(false, "CheckSum32 : %4x %2x %2x %2x %2x ", static_cast<unsigned>(start), sum[0], sum[1], sum[2], sum[3]);
  if (m_DebugLevel < 3) return;
  constexpr u32 GROUP = 16;
  for (u32 g = 0; g < count; g += GROUP) {
    uchar c[GROUP] = {};
    for (u32 k = 0; k < GROUP && g + k < count; ++k) c[k] = imx28::FcbCode(page[start + g + k]);
    Say(false,
        "Partity : %4x %2x %2x %2x %2x  %2x %2x %2x %2x  %2x %2x %2x %2x  %2x %2x %2x %2x",
        static_cast<unsigned>(start + g), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11],
        c[12], c[13], c[14], c[15]);
  }
}

void BBMgr_GMPF_NFC_IMX28_BBT::CheckFcb(u32 block, u32 page, const uchar* p) {
  uchar sum[4];
  ComputeCheckSum_IMX28(p, sum, 16, 508);
  if (std::memcmp(sum, p + 12, 4) != 0) return;
  m_Programming = 1;
  Say(false, "FCB  Blk:%d P:%d S:%x ChkSum32: %X%X%X%X recalculated & matched image.", static_cast<int>(block),
      static_cast<int>(page), static_cast<unsigned>(m_page_sz_bytes), sum[0], sum[1], sum[2], sum[3]);
  for (u32 i = 0; i < 512; ++i) {
    const uchar code = imx28::FcbCode(p[12 + i]);
    if (code == p[524 + i]) continue;
    Say(false, "FCB  Blk:%d P:%d S:%x ECC: %X <-> %X does not match image!", static_cast<int>(block),
        static_cast<int>(page), static_cast<unsigned>(m_page_sz_bytes), p[524 + i], code);
    Fail(ERR_INIT_FAILED, __LINE__, "FCB ECC error in Image!");
  }
  Say(false, "FCB  Blk:%d P:%d S:%x ECC-SED: recalculated & Verified with image.", static_cast<int>(block),
      static_cast<int>(page), static_cast<unsigned>(m_page_sz_bytes));
}

void BBMgr_GMPF_NFC_IMX28_BBT::BuildDbbtHeader(int s, u32 block, u32 page, uchar* buf) {
  using namespace imx28;
  if (std::memcmp(buf + 14, "DBBT", 4) != 0) return;
  const u32 count = BadCount(s);
  PutLe32(buf + DBBT_COUNT_AT, count);
  PutLe32(buf + DBBT_PAGES_AT, 4 * count / 2048 + 1);
  ComputeCheckSum_IMX28(buf, buf + 10, 14, 508);
  PageParity(buf);
  const uchar* e = ChunkParity(buf, 3);
  if (m_Once == 0) {
    Say(false,
        "DBBT Blk:%d P:%d Added CRC: %2X %2X %2X %2X,  ECC: %2X%2X%2X%2X  %2X%2X%2X%2X  %2X%2X%2X%2X %2X ",
        static_cast<int>(block), static_cast<int>(page), buf[10], buf[11], buf[12], buf[13], e[0], e[1], e[2], e[3],
        e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11], e[12]);
    m_Once = 1;
  }
  static constexpr uchar kHead[3] = {0x92, 0x2A, 0xBD};
  static constexpr uchar kTail[3] = {0x22, 0x28, 0x92};
  if (std::memcmp(e, kHead, 3) != 0 || std::memcmp(e + 10, kTail, 3) != 0) {
    Fail(ERR_INIT_FAILED, __LINE__, "DBBT->ECC Generation error!");
  }
}

bool BBMgr_GMPF_NFC_IMX28_BBT::BuildDbbtList(int s, uchar* buf) {
  using namespace imx28;
  const u32 count = BadCount(s);
  if (count == 0) return false;
  std::memset(buf, 0, PageBufBytes());
  buf[0] = 0;
  std::memset(buf + 1, 0xFF, META_BYTES - 1);
  buf[FACTORY_MARK_AT] = 0xFF;
  std::memset(buf + 10, 0, 4);
  PutLe32(buf + LIST_COUNT_AT, count);
  // MapSocketDone failed every socket whose list does not fit.
  for (u32 k = 0; k < count && k < LIST_MAX; ++k) PutLe32(buf + LIST_ENTRIES_AT + 4 * k, BadEntry(s, k));
  PageParity(buf);
  return true;
}

void BBMgr_GMPF_NFC_IMX28_BBT::BootAreaPage(u32 block, u32 page, DATA_MODE_E& mode, uchar** data) {
  if (block < m_FcbCopies) {
    if (block == 0 && page == 0) CheckFcb(block, page, data[0]);
  } else if (m_DbbtCreate != 0 && (page == 0 || page == 4)) {
    mode = DATA_MODE_PER_SOCKET;
    const uchar* image = data[0];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      uchar* buf = m_pPageBuf[s];
      std::memcpy(buf, image, m_page_sz_bytes);
      if (!SocketActive(s)) continue;
      if (page == 0) {
        BuildDbbtHeader(s, block, page, buf);
      } else if (!BuildDbbtList(s, buf)) {
        std::memcpy(buf, image, m_page_sz_bytes);
      }
      FinishSocketPage(buf);
      data[s] = buf;
    }
  }
}

void BBMgr_GMPF_NFC_IMX28_BBT::ChipIdPage(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, u32 image_bytes) {
  using namespace imx28;
  Say(false, "CHIP-ID - blk: %d %d %x %x %x", static_cast<int>(block), static_cast<int>(m_ChipIdProg),
      m_Signature[0], m_Signature[1]);
  mode = DATA_MODE_PER_SOCKET;
  const uchar* image = data[0];
  const u32 n = image_bytes < m_page_sz_bytes ? image_bytes : m_page_sz_bytes;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    uchar* buf = m_pPageBuf[s];
    std::memset(buf, 0xFF, PageBufBytes());
    std::memcpy(buf, image, n);
    if (!SocketActive(s)) continue;
    if (m_Signature[0] != 0xFF || m_Signature[1] != 0xFF) std::memcpy(buf, m_Signature, SIGNATURE_BYTES);
    bool written = false;
    for (u32 k = 0; k < SIGNATURE_BYTES; ++k) written = written || buf[k] != 0xFF;
    if (written) {
      Say(false, "CHIP-ID - Blk:%d P:%d - Relocated to offset %d  %2X %2X %2X %2X", static_cast<int>(block),
          static_cast<int>(page), 10, buf[0], buf[1], buf[2], buf[3]);
      std::memmove(buf + META_BYTES, buf, SIGNATURE_BYTES);
      std::memset(buf, 0xFF, META_BYTES);
      PageParity(buf);
      const uchar* d = buf + 10;
      const uchar* e = ChunkParity(buf, 3);
      Say(false,
          "CID B:%d P:%d d: %2X%2X%2X%2X %2X%2X%2X%2X  %2X%2X%2X%2X  crc: %2X%2X%2X%2X %2X%2X%2X%2X  "
          "%2X%2X%2X%2X %2X ",
          static_cast<int>(block), static_cast<int>(page), d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8],
          d[9], d[10], d[11], e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11], e[12]);
    }
    FinishSocketPage(buf);
    data[s] = buf;
  }
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableAnalyzeResult(int i, u16** pages) {
  using namespace imx28;
  if (m_DebugLevel != 0 && i == 0) {
    Say(false, "Searching DBBT pageindex:#%d MaxBlk#:%d Psize:%X", i, static_cast<int>(TABLE_PAGES_READ),
        static_cast<unsigned>(m_page_size));
  }
  if (m_DebugLevel > 2 && i < 10) {
    Say(false, "Searching DBBT pageindex:#%d MaxBlk#:%x Psize:%X", i, static_cast<unsigned>(m_dev_blocks),
        static_cast<unsigned>(m_page_size));
  }
  if (i < 0 || static_cast<u32>(i) >= TABLE_PAGES_READ) return 0;
  const u16 active = ::ActiveDUTMaskGet();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    if (!((active >> s) & 1u) || !pages[s]) continue;
    uchar* buf = m_pPageBuf[s];
    BBTable_Flexmemcpy(buf, reinterpret_cast<uchar*>(pages[s]), 0, 0);
    if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, m_page_sz_bytes, nullptr, 16);
    if (m_DebugLevel > 1) {
      Say(false, "Dut:%d Indx:%d, p_size:%x Active_dut:%x dut:%x, Adr:%x data: %x %x %x %x",
          static_cast<int>(ShownSocket(s)), i, static_cast<unsigned>(m_page_size), static_cast<unsigned>(active), s,
          14u, buf[14], buf[15], buf[16], buf[17]);
    }
    if (!m_DbbtSeen[s]) {
      if (std::memcmp(buf + 14, "DBBT", 4) != 0) continue;
      m_DbbtSeen[s] = true;
      m_DbbtState[s] = GetLe32(buf + DBBT_COUNT_AT);
      m_TableBlock[s] = 4 + static_cast<u32>(i) / 5;
      ++m_TableFoundIndex;
      if (i < 5 && m_DebugLevel != 0) {
        Say(false, "DBBT-Signature found-      Dut:%d  indx:%d  Adr: %x BB Countt: %x",
            static_cast<int>(ShownSocket(s)), i, static_cast<unsigned>(DBBT_COUNT_AT),
            static_cast<unsigned>(m_DbbtState[s]));
      }
      continue;
    }
    // A header without bad blocks has no list page.
    const u32 count = m_DbbtState[s];
    if (count == 0 || count > LIST_MAX) continue;
    if (m_DebugLevel > 1) {
      Say(false, "Searching DBBT table-      Dut %d  indx: %d  count: %x adr:0x0 BB Count: %x %x %x %x ",
          static_cast<int>(ShownSocket(s)), i, static_cast<unsigned>(count), buf[14], buf[15], buf[16], buf[17]);
    }
    if (buf[0] != 0 || GetLe32(buf + 10) != 0 || GetLe32(buf + LIST_COUNT_AT) != count) continue;
    Say(false, "DBBT-Table found in Dut: %d  indx: %d  BB Count: %x", static_cast<int>(ShownSocket(s)), i,
        static_cast<unsigned>(count));
    for (u32 j = 0; j < count; ++j) {
      const u32 b = GetLe32(buf + LIST_ENTRIES_AT + 4 * j);
      if (b >= m_dev_blocks) continue;
      m_BadBlockInfo_p[b] |= static_cast<u8>(1u << s);
      if (m_DebugLevel > 1) {
        Say(false, "  Tables here: DUT:  %x %x BB-cnt %d   BB-Blk#: %d %d", static_cast<unsigned>(ShownSocket(s)),
            static_cast<unsigned>(active), static_cast<int>(count), static_cast<int>(j), static_cast<int>(b));
      }
    }
    // One list per socket: later copies repeat it.
    m_DbbtState[s] = 0;
  }
  return 1;
}

BB_SCHEME_REGISTER(BBMgr_GMPF_NFC_IMX28_BBT, 281, "Generic MPF NFC IMX28 BBT", "BBMgr_GMPF_NFC_IMX28_BBT.cpp");
