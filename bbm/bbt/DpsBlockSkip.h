// The DPS-block plan shared by schemes 134 ("Skip_MX31") and 177 ("Skip_MX51"):
// the image covers the device; logical blocks below D - m (m the bad-block
// reserve) are skipped over bad blocks, the reserve of m + 4 blocks below the
// last four leaves the program set, and the last four logical blocks land on
// each socket's four highest good blocks. Those blocks carry the DPS block of
// the image (pages of image block D - 4, read once per Initialize), rewritten
// per socket at every power-up: the block field at 52 (the first block after
// the written image), the bad-block count at 68 and the block of every entry
// whose kind is not 255 (entry layout of BBMgr_Skip_DPS). The two schemes
// differ in their page layout (a DpsForm) and in the fields and code they
// write besides (PatchCopy).
#pragma once

#include "bbm/BBMgr_Skip.h"

struct DpsForm {
  const char* source_file;
  const char* class_name;  // for the destructor's trace
  u32 main_bytes;          // the one page size served (main + spare bytes)
  u32 spare_bytes;
  u32 dps_pages;           // pages of the DPS area read from the image
  u32 entry_gap;           // code bytes after a chunk's first 512 data bytes
  bool program_below;      // blocks below the reserve put into the program set (else the host's)
};

class DpsBlockSkip : public BBMgr_Skip {
 public:
  static constexpr u32 DPS_BLOCKS = 4;
  static constexpr u32 ENTRIES = 16;
  static constexpr u32 UNUSED_KIND = 255;
  static constexpr u32 UNMAPPED = 0xFFFFFFFFu;
  static constexpr const char* kWorkspaceText = "Work Space not large enough, check Database !!!";
  static constexpr const char* kMarkOffsetText = "Invalid setting for \"BB Marker Offset\"";

  DpsBlockSkip(const BB_SCHEME_PARAMS& p, const DpsForm& form);
  ~DpsBlockSkip() override;

  // The base Initialize, the maps, the program set, the work space and the
  // DPS area with its signature and entries. The page size is checked first
  // by CheckPageSize.
  void Initialize() override;
  void NewDevicesNotify() override;
  // The base checks, the maps and every socket's patched copy.
  int BadBlocksReadNotify() override;
  u32 NumBlocksProgGet() override { return m_dev_blocks; }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void BlockNumTranslate(u32 logical, u32* out) override;
  using BBMgr_Skip::BlockNumTranslate;
  // The DPS pages of the last four blocks from each socket's copy.
  int PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data, ImagePageInfo& info) override;

  // Socket s's copy of the DPS area.
  uchar* Copy(int s) const { return m_pWorkspace + DpsBytes() * (s + 1); }
  u32 DpsBytes() const { return m_form.dps_pages * m_page_bytes; }
  u32 EntryOffset(u32 j) const;

  u32 m_main_bytes, m_spare_bytes, m_page_bytes, m_block_bytes;
  u32* m_pBlockMap[4] = {};
  u32 m_phys[4] = {};
  struct Entry {
    u32 kind;
    u32 block;
  };
  Entry m_DPSEntries[ENTRIES] = {};
  uchar* m_pWorkspace = nullptr;

 protected:
  // A page of other than the form's size: the scheme's debug line and error
  // 40 (134 assumes its page and checks nothing).
  virtual void CheckPageSize() {}
  // The signature of the DPS area is wrong: error 40 (177 posts first).
  virtual void WrongSignature(u32 byte);
  // After the entries are read (177 finds its table block).
  virtual void EntriesRead() {}
  // The scheme's own fields and the code of socket s's patched copy.
  virtual void PatchCopy(int s, uchar* copy) = 0;
  // Stored bad blocks of socket s that the list holds.
  u32 StoredBad(int s) const;

  const DpsForm& m_form;
};
