// Scheme 222 "Lexmark RBA style": a reserved pool at the top of the device,
// bad blocks replaced by rank, device-description words in page 0 of block 0
// and the {bad block, replacement} words in a table page of block 0, each
// sector protected by a CRC byte and a 32-bit parity code in the spare area.
// At power-up the table page is read back to learn the bad blocks.
#pragma once

#include "bbm/BadBlockMgr.h"
#include "frame/LM_Phapi.h"

// The CRC-16 (reflected CCITT polynomial 0x8408, initial 0xFFFF, no final
// inversion) of 512 bytes: its low byte into *crc. *code = (H << 16) | L, L the
// exclusive or of the 12-bit addresses 8i + c of all 1 bits, H = L for an even
// number of 1 bits, else L inverted (12 bits).
void GenerateECCandCRC_512(unsigned char* sector, unsigned int* code, unsigned char* crc);

class BBMgrLexmarkRBA : public BadBlockMgr {
 public:
  static constexpr const char* SOURCE_FILE = "BBMgrLexmarkRBA.cpp";
  // The largest pool: every entry stays inside the 64 groups read back and the
  // 128 groups the sector code covers.
  static constexpr u32 MAX_RESERVED = 64;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
  explicit BBMgrLexmarkRBA(const BB_SCHEME_PARAMS& p);

  void Initialize() override;
  void BlockNumTranslate(u32 logical, u32* phys) override;
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override;
  // Page 0 and the table page of block 0 per socket; every other page the image's.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  int PageDataGetRead(u32 block, u32 page, uchar*& data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;
  int BB_QueryStyle() override;
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int i, int& block, int& page) override;
  int BB_TableAnalyzeResult(int i, u16** pages) override;
  int BB_TableGetNumPages() override;
  int BB_GetBadBlockInfo(uchar* info) override;
  u32 ErrorBitsAllowedPerSector(int block) override;
  u32 TotallyErrorBitsAllowedInBlock(int block) override;
  ~BBMgrLexmarkRBA() override;
  // Follows the replacement chain (at most as many steps as listed blocks) on
  // a socket whose table was built; error 40 at or past the device end on an
  // active socket. `start` is not used.
  virtual void BlockNumTranslate(u32 logical, u32* phys, u32 start);

  // ---- members, in order
  u32 m_NumReservedBlks;
  u32 m_NextReservedBlk;
  u32 m_DataSwapMode;
  uchar* m_pTableBuf[MAX_SOCKET_NUM];
  u32* m_pReplacementBlk[MAX_SOCKET_NUM];
  u32 m_ManufactoryID;
  u32 m_DeviceID;
  u32 m_TableOffset;
  int m_TableRead[MAX_SOCKET_NUM];
  uchar* m_BadBlockInfo_p;
  uchar* m_pPageBuf[MAX_SOCKET_NUM];
  int m_MaxErrBitsPerBlock;
  int m_NoErrBitsStart;
  int m_NoErrBitsNum;

  // The table page of block 0: 30 for 512-byte pages, 63 for 2,048-byte pages.
  u32 TablePage() const;
  // Byte offset of the entries in the table page and of its sector.
  u32 EntryOffset() const;
  // The 32-bit word at `p` in the order of m_DataSwapMode.
  void PutWord(uchar* p, u32 v) const;
  u32 GetWord(const uchar* p) const;

 private:
  // The 16-byte spare group of the 512-byte sector at `sector`.
  void StoreSectorCode(const uchar* sector, uchar* group) const;
  void GiveBuffersBack();
  u8 m_table_built[MAX_SOCKET_NUM];
};
