// The EFS layout shared by schemes 9, 56 and 43: a boot/code part written from
// block 0 on and a file-system (EFS) part that the image holds from "EFS:
// Image Start block" and the device from "EFS: Device Start block", each
// skipping the socket's bad blocks. The blocks between the code part and the
// device's EFS start are the padding that absorbs the code part's bad blocks.
#pragma once

#include "bbm/partition/BBMgr_Qualcomm.h"
#include "frame/LM_Phapi.h"

class EfsLayout : public BBMgr_Qualcomm {
 public:
  static constexpr u32 UNMAPPED = 0xFFFFFFFFu;

  EfsLayout(const BB_SCHEME_PARAMS& p, const char* source_file);
  ~EfsLayout() override;

  // Shared set-up, the three EFS features (defaults at every call), the maps,
  // and the image blocks between the code part and the image's EFS start out
  // of the program set (no BlockFlagsApply).
  void Initialize() override;
  // The socket's map; an unmapped entry answers the entry before the image's EFS start.
  void BlockNumTranslate(u32 logical, u32* phys) override;
  using BBMgr_Skip::BlockNumTranslate;
  // The shared checks, the scheme's socket checks, then the maps. 1 when no
  // socket is left.
  int BadBlocksReadNotify() override;

  // Builds all four maps from the current bad-block lists.
  void MapBlocks();

  u32 m_ImageFSStart = 1023;
  u32 m_DeviceFSStart = 1023;
  u32 m_Padding = 0;
  u32 m_CodeSize = 900;
  const char* const m_DeviceFSStartName = "EFS: Device Start block";
  const char* const m_ImageFSStartName = "EFS: Image Start block";
  const char* const m_CodeSizeName = "EFS: Boot/Code Partition Size";
  u32* m_pBlockMap[4] = {};

 protected:
  // The scheme's power-up checks of one socket with `n` bad blocks: true and
  // the reason in `line` when the socket must be failed.
  virtual bool SocketRejected(int s, u32 n, char* line, u32 size) = 0;
  // Logical blocks from the code part's end to the image's EFS start; the code
  // part's walk (physical p, list position u) stands where it ended.
  virtual void MapGap(int s, u32* map, u32 p, u32 u);

  // The shared checks of schemes 9 and 43: more bad blocks than the list
  // holds, and more bad blocks up to the device EFS start than the padding.
  bool TooManyBadBlocks(int s, u32 n, char* line, u32 size) const;
  bool PaddingExceeded(int s, char* line, u32 size) const;

  u32 BadCount(int s) const;
  u32 Bad(int s, u32 k) const { return m_pBadBlkTable[s][k].BadBlkNum; }
  // Maps the EFS part from list position u (map null: only the walk). Answers
  // the physical block after the last one it takes.
  u64 MapEfs(int s, u32* map, u32 u);
  static int Dut(int s) { return static_cast<int>(SocketNumChange(s + 1)); }

  const char* const m_source_file;
};
