// The Samsung GBBM2 layout that schemes 33, 28 and 262 share, and the GBBM
// 2.2 schemes extend (Gbbm22Template): a user block area split into a locked
// and an unlocked area, a reserved block area (RBA) with PCB blocks counted
// up from its start and down from the device end (three per socket), the
// replacements taken from the RBA top (locked area) and bottom (unlocked
// area), and five PCB pages per socket. Each scheme states its differences
// as a Gbbm2Variant record and the hooks below.
#pragma once

#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/remap/RemapScheme.h"
#include "bbm/remap/Gbbm2Pages.h"
#include "frame/LM_Phapi.h"

struct Gbbm2Variant {
  const char* source_file;
  // "OS: Start block" and "OS: Number of blocks" must exist.
  bool reads_os_features;
  // NumBlocksReadGet covers the three PCB blocks (they are verified as data).
  bool reads_pcb_blocks;
  // Byte 2 of the locked map's header (FE FC flag 00).
  u8 locked_map_flag;
  // Spare rule of 512-word pages on a 16-bit bus (1,024 + 32-byte pages).
  enum Spare512x16 : u8 { SPARE_ALL_FF, SPARE_SMALL_PAGE, SPARE_FE_MARKS } spare_512x16;
  // PCB blocks per socket: good blocks counted up from the RBA start, then
  // down from the device end.
  u8 pcb_from_rba = 2;
  u8 pcb_from_top = 1;
  // PCB pages per socket.
  u8 pcb_pages = gbbm2::PCB_PAGES;
  // SetSpareAreaValuesLargeDW refuses PCB page numbers from this one on
  // (0: every number is taken).
  u8 large_spare_pages = gbbm2::PCB_PAGES;
  // The user area starts at "UBA area: Start block" and the RBA ends at the
  // device end. Without a UBA the user area starts at block 0, the locked
  // area at `locked_area_start`, and list entries below it get no
  // replacement.
  bool has_uba = true;
  u32 locked_area_start = 0;
};

class Gbbm2Template : public RemapScheme {
 public:
  Gbbm2Template(const BB_SCHEME_PARAMS& p, const Gbbm2Variant& variant);

  void Initialize() override;
  // PCB logical block i: PCB block i of each socket; a data block L: UBA + L,
  // or its replacement. Beyond the logical blocks: error 40.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  // m_DataBlkCount + PcbBlocks().
  u32 NumBlocksProgGet() override;
  // m_DataBlkCount (+ PcbBlocks() when the variant reads the PCB blocks).
  u32 NumBlocksReadGet() override;
  u32 NumWordsProgPerPageGet(u32 block, u32 page) override;
  u32 NumWordsReadPerPageGet(u32 block, u32 page) override;
  // Data blocks: the image page. PCB blocks: PcbPageData.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;
  // The base checks, then PCBBufferGenerate.
  int BadBlocksReadNotify() override;
  void NewImageDataNotify() override;
  ~Gbbm2Template() override;

  // Replacements, then the PCB pages of every socket; 1 when a failed socket
  // left none.
  virtual int PCBBufferGenerate();
  // PCB blocks and replacements of every socket; error 552 "RBA table overflow".
  virtual int CalculateReplacementBlks();

  // The spare rules, by m_page_size (552 for sizes without a PCB layout).
  void SetSpareAreaValues(uchar* page, uchar* spare, uchar pcbPage);
  void SetSpareAreaValuesLargeDW(uchar* page, uchar* spare, uchar pcbPage);

  // Physical PCB block i of socket s (here 0, 1, 2: m_RBAGoodBlk1,
  // m_RBAGoodBlk2, m_TopGoodBlk).
  virtual u32 PcbBlock(int s, u32 i) const;
  // PCB blocks per socket.
  u32 PcbBlocks() const { return u32(m_variant.pcb_from_rba) + m_variant.pcb_from_top; }

  u8 m_DataWidthBits;
  u32 m_usRBAStartNo = 0;
  u32 m_usRBABlkAmount = 0;
  u32 m_usUBAStartNo = 0;
  u32 m_DataBlkCount = 0;
  u32 m_UnlockedAreaStartBlk = 0;
  u32 m_TopGoodBlk[MAX_SOCKET_NUM] = {};
  u32 m_RBAGoodBlk1[MAX_SOCKET_NUM] = {};
  u32 m_RBAGoodBlk2[MAX_SOCKET_NUM] = {};
  u32 m_PCBPageSize = 0;
  u8* m_pPCBPage[MAX_SOCKET_NUM][gbbm2::PCB_PAGES_MAX] = {};
  u8* m_pBlankPage = nullptr;
  u8* m_pPageAssembly[MAX_SOCKET_NUM] = {};

  static constexpr const char* kUnderDevelopment = "Under development.";
  static constexpr const char* kNotDefinedSpare = "Not defined spare area.";

 protected:
  // The PCB page of PCB logical block `pcb` (0-2), `page`, as this scheme lays
  // it out; the base is the layout of scheme 33.
  virtual void PcbPageData(u32 pcb, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info);
  // Features read after "m_UnlockedAreaStartBlk=%d" is posted.
  virtual void ReadVariantFeatures() {}
  // Builds PCB page 1 of socket s before its spare area is set; the base
  // leaves it blank.
  virtual void BuildPcbPage1(int s) { (void)s; }

  // ---- the steps of Initialize, after the base initialisation
  // The page buffers: every PCB page, the assembly pages and the blank page
  // from the heap, all 0xFF.
  virtual void TakePageBuffers();
  // The assembly pages and the blank page (and, with `pcbPages`, every PCB
  // page) from the heap, all 0xFF.
  void TakeHeapBuffers(bool pcbPages);
  // The RBA and UBA features with their event-log lines, the layout checks
  // and m_DataBlkCount.
  virtual void ReadLayout();
  // The layout checks of the variant, each error 553.
  void CheckLayout() const;
  // Refuses an image that leaves no data blocks (553), then sets m_DataBlkCount.
  void CountDataBlocks();
  // Adds the PCB logical blocks to the program and erase sets.
  virtual void FlagPcbBlocks();

  // ---- the steps of CalculateReplacementBlks and PCBBufferGenerate
  // Stores the PCB blocks of socket s: `fromRba` counted up from the RBA
  // start, `fromTop` down from the device end.
  virtual void StorePcbBlocks(int s, const u32* fromRba, const u32* fromTop);
  // Sockets the scheme fails after the base checks of BadBlocksReadNotify,
  // before its pages are built; 1 when the host answered that none is left.
  virtual int CheckSockets() { return 0; }
  // After the replacements of socket s are chosen.
  virtual void ReplacementsDone(int s) { (void)s; }
  // List entries a socket may have before it fails with the map line.
  virtual u32 MapEntriesMax() const { return gbbm2::MAP_ENTRIES_MAX; }
  // Writes the content of PCB page k of socket s; the base writes the
  // GBBM2 pages 0-4.
  virtual void BuildPcbPage(int s, u32 k);
  // The code a variant adds to a large page's spare after the spare rule.
  virtual void LargePageCode(const uchar* page, uchar* spare) {
    (void)page;
    (void)spare;
  }
  // The assembly page of socket s for 512-word pages of a 16-bit bus: PCB
  // page k, its first 512 bytes again over bytes 512-1,023.
  void AssembleDoubled(int s, u32 k);

  // Raises 552 with the size error of a page size without a PCB layout
  // (256 words "Under development.", others "Not defined spare area.").
  [[noreturn]] void PageSizeError(u16 line) const;
  // Every socket's pointer at `page` in mode DATA_MODE_PER_SOCKET.
  void AllSockets(DATA_MODE_E& mode, uchar** data, u8* page) const;
  // Every socket's page k.
  void PcbPageAll(DATA_MODE_E& mode, uchar** data, u32 k) const;
  // The assembly page of socket s: `image` (a whole page) with sectors 0 and
  // 1 and spare pieces 0 and 1 from PCB page k.
  void AssembleOverImage(int s, const u8* image, u32 k);
  // The assembly page of socket s: map page k in four sectors.
  void AssembleMap(int s, u32 k);
  // Every socket's assembly page in mode DATA_MODE_PER_SOCKET.
  void Assembled(DATA_MODE_E& mode, uchar** data) const;
  // Posts a formatted line to the event log.
  void Post(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  const Gbbm2Variant& m_variant;

 private:
  std::vector<u8> m_store;  // every page buffer of the scheme
};
