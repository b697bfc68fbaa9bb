// Scheme 118 "Pantech Bad Block Management": a 2,048-block device in three
// fixed areas (drives 0: blocks 0-383, 1: 384-1023, 2: 1024-2046), bad blocks
// skipped inside each and listed in their drive's record, and pages 0-7 of
// block 0 replaced per socket by the OKNFS system block: the socket's
// 16,384-byte system image in 528-byte sectors (512 image bytes and 8 FF bytes
// stored with every 4-byte group reversed, then 8 bytes of Reed-Solomon parity
// over GF(2^10)).
//
// System image (FF elsewhere; numbers little-endian 32-bit):
//   0x0000 / 0x3E00  "OKNFS_SYS_FAT_100S" and 00
//   0x0200 3, 0x0204 13, 0x0208 11
//   0x0210 + 0xA4m   drive m: 0x00010001, first unit, units (1/16 block)
//   0x0A00 + 0x800m  "OKNFS1S0", 0x0A08 count, 0x0A0C + 4k bad block x 16 (507 entries),
//   0x11F8 + 0x800m  "OKNFS1S0"
#pragma once

#include "bbm/remap/RemapScheme.h"

class BBMgr_PantechH9_Skip : public RemapScheme {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgr_PantechH9_Skip.cpp";
  static constexpr u32 DEVICE_BLOCKS = 2048;
  static constexpr u32 SYSTEM_PAGES = 8;
  static constexpr u32 SYSTEM_BYTES = 16384;
  static constexpr u32 SECTOR_BYTES = 528;
  static constexpr u32 RECORD_ENTRIES = 507;
  static constexpr u32 PADDING = 0xFFFFFFFFu;
  static const char* const m_sBootDMSSSize;
  static const char* const m_sData1Size;
  static const char* const m_sData2Size;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgr_PantechH9_Skip(const BB_SCHEME_PARAMS& p) : RemapScheme(p, 0) {}
  ~BBMgr_PantechH9_Skip() override;

  // Refuses (553) every geometry but 2,048 blocks of 8 or more pages of 2,048
  // + 64 bytes and more than 507 allowed bad blocks (a drive record's room);
  // the three size features are mandatory, Boot 1-384, Data1 up to 640, Data2
  // up to 1,023. Takes the maps and edits the program set.
  void Initialize() override;
  // out[s] = the socket's map; a padding entry of a socket still in the job
  // raises 553.
  void BlockNumTranslate(u32 logical, u32* out) override;
  // The smaller of the image blocks and D - the bad-block limit.
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // The base checks; then the four system blocks and maps. A socket whose
  // area overruns is failed alone; 1 when no socket is left.
  int BadBlocksReadNotify() override;
  // Pages 0-7 of block 0: each socket's system block page.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;

  // Drive of a physical block: 0 below 384, 1 below 1024, else 2.
  u32 getLogicalPartion(u32 block) const;
  // The 528-byte sector of a 520-byte message: the message with each 4-byte
  // group reversed, then the 8 parity bytes of those 520 stored bytes.
  static void shm_gen_ecc520(const uchar* message, uchar* sector);
  // The 8 parity bytes of 520 stored bytes: each byte's bits reversed into a
  // 10-bit symbol (bit 0 -> bit 9), six parity symbols (roots alpha^0..5),
  // packed MSB first after four 0 bits, each symbol from its bit 0.
  static void ecc_gen_ecc(const uchar* stored, uchar* parity);

  u32 m_Boot = 0, m_Data1 = 0, m_Data2 = 0;
  u32 m_Area1Start = 384, m_Area2Start = 1024, m_AreaEnd = 2047;
  u32* m_pBlockMap[4] = {};
  u8* m_pSystem[4] = {};  // 16,384 bytes
  u8* m_pPages[4] = {};   // 8 x 2,112 bytes

 private:
  // Maps socket s, listing every bad block passed over. False when an area
  // overruns (the socket is then failed by the caller).
  bool MapBlocks(int s);
  void init_system_block(int s);
  void fill_h9_system_parameters(int s);
  void gen_nand_system_block_image(int s);
  bool add_bad_block(int s, u32 drive, u32 block);
  bool Fail(int s, const char* text);
};
