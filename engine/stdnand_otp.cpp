// StdNand OTP operations: the one-time-programmable items of a device
// description with OTP information, each treated as one more sector of the
// image. Every item starts with a die reset and the vendor command bytes that
// switch the device to its OTP area; the operation's closing device reset
// switches it back.
#include <cstdio>

#include "engine/stdnand.h"
#include "engine/stdnand_job.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

namespace {

enum class OtpOp { Program, Verify, Read, BlankCheck };

// Where an item's data lies in the image window.
struct OtpSpan {
  u32 offset = 0;  // bytes from beg_data_p
  u32 words = 0;   // bus words
};

// Runs the common item sequence of `op` over the device's OTP items and calls
// `body(item, span, address)` after the address (and, for the reading
// operations, the read confirm) of each selected item on each die. `info` is
// null for the blank check. Answers the first nonzero result.
template <class Body>
u32 ForEachItem(StdNand& n, OtpOp op, ImagePageInfo* info, Body body) {
  const NAND_OTP_Info& otp = *n.m_pOtpInfo;
  FlashProgAPI* host = n.Host();
  const u32 busBytes = n.m_DataWidth / 8u;
  const DEVSECTORS* sects = n.GetDevSectors();
  const u32 numSectors = n.GetNumSectors();
  const u32 resetFail = op == OtpOp::Program ? ALG_RESULT_PROGRAM_FAIL : ALG_RESULT_READ_FAIL;
  bool firstRead = true;
  u32 result = 0;
  for (i32 i = 0; i < otp.OtpCount && result == 0; ++i) {
    const NAND_OTP_Item& item = otp.OtpItems[i];
    // Every item must name a sector of the description.
    char text[96];
    if (sects == nullptr || item.OtpSector >= numSectors ||
        sects[item.OtpSector].SectorEnd < sects[item.OtpSector].SectorStart) {
      std::snprintf(text, sizeof text, "OTP item %d: sector %u is not a sector of the device", static_cast<int>(i),
                    item.OtpSector);
      n.Raise(ERR_RANGE, __LINE__, text);
    }
    const bool programSet = host->BlockFlagGet(FlashProgAPI::BLOCK_FLAG_PROGRAM, item.OtpSector);
    if (op == OtpOp::BlankCheck) {
      if (!programSet && !n.m_bForceOtpBlankCheck) continue;
    } else {
      if (item.OtpSector < info->start_sector || item.OtpSector - info->start_sector >= info->num_sectors ||
          !programSet)
        continue;
    }
    switch (op) {
      case OtpOp::Program: dbgprintf("StdNand::ProgramOTP() sector #%d\n", static_cast<int>(i)); break;
      case OtpOp::Verify: dbgprintf("StdNand_MT29FOTP::VerifyOTP() sector #%d\n", static_cast<int>(i)); break;
      case OtpOp::Read: dbgprintf("StdNand::ReadOTP() sector #%d\n", static_cast<int>(i)); break;
      case OtpOp::BlankCheck: break;
    }

    // A selected item's data must lie inside the window before a single
    // byte is sent or taken.
    OtpSpan span;
    span.words = sects[item.OtpSector].SectorEnd - sects[item.OtpSector].SectorStart + 1;
    if (info != nullptr) {
      const u64 winBytes = info->beg_data_p != nullptr && info->end_data_p >= info->beg_data_p
                               ? static_cast<u64>(info->end_data_p - info->beg_data_p) + 1
                               : 0;
      const bool startKnown = info->start_sector < numSectors;
      const u64 base = startKnown ? sects[info->start_sector].SectorStart : 0;
      const u64 start = sects[item.OtpSector].SectorStart;
      const u64 offset = (start - base) * busBytes;
      if (!startKnown || start < base || offset + u64{span.words} * busBytes > winBytes) {
        std::snprintf(text, sizeof text, "OTP item %d: sector %u lies outside the image window",
                      static_cast<int>(i), item.OtpSector);
        n.Raise(ERR_RANGE, __LINE__, text);
      }
      span.offset = static_cast<u32>(offset);
    }

    u32 dieBlocks[MAX_SOCKET_NUM], dies[MAX_SOCKET_NUM];
    n.BlockNumTranslate(item.OtpBlock, nullptr, dieBlocks, dies);
    const u32 page = item.OtpPage & 0xFFFF;
    const u32 address = StdNand::DeviceAddrCompute(item.OtpBlock, page) + item.OtpColumn;
    for (u32 d = 0; d < n.NumDies() && result == 0; ++d) {
      if (!n.CheckDieExist(d, dies) || !n.SwitchToDie(d, dies)) continue;
      n.CeSet(0);
      if (n.ResetDie() != 0) return resetFail;
      if (op == OtpOp::Read && firstRead) {
        host->DelayUs(50000);
        firstRead = false;
      }
      n.CeSet(0);
      for (u32 k = 0; k < otp.OtpCmdLen && k < sizeof otp.OtpCmd; ++k) n.Command(otp.OtpCmd[k]);
      n.Command(op == OtpOp::Program ? 0x80 : 0x00);
      if (n.Dev().FlagsA & FLAGSA_CE_PULSE_AFTER_CMD) {
        n.CeSet(1);
        n.CeSet(0);
      }
      n.SendAddress(item.OtpColumn, dieBlocks, page, false);
      if (op != OtpOp::Program) {
        if (otp.OtpFlags & 0x1) n.Command(otp.OtpConfirmCmd);
        n.CeSet(0);
        host->DelayMs(5);
      }
      result = body(item, span, address);
    }
  }
  return result;
}

// Bus word k of the window bytes at `p` (16-bit words high byte first).
u16 WindowWord(const StdNand& n, const uchar* p, u32 k) {
  return n.m_DataWidth == 16 ? static_cast<u16>(p[2 * k] << 8 | p[2 * k + 1]) : p[k];
}

}  // namespace

u32 StdNand::ProgramOTP(ImagePageInfo& info) {
  RequireInitialized();
  return ForEachItem(*this, OtpOp::Program, &info, [&](const NAND_OTP_Item&, const OtpSpan& span, u32) -> u32 {
    uchar* data = info.beg_data_p + span.offset;
    CeSet(0);
    if (m_DataWidth == 16) {
      for (u32 w = 0; w < span.words; ++w) GangWrite(WindowWord(*this, data, w));
    } else {
      m_nand_api_p->DataWriteBuff8(data, span.words);
    }
    if (m_pOtpInfo->OtpFlags & 0x2) Command(m_pOtpInfo->OtpProgConfirmCmd);
    CeSet(0);
    Host()->DelayMs(5);
    return 0;  // the result shows only in the following VerifyOTP
  });
}

u32 StdNand::VerifyOTP(ImagePageInfo& info) {
  RequireInitialized();
  return ForEachItem(*this, OtpOp::Verify, &info, [&](const NAND_OTP_Item&, const OtpSpan& span, u32 address) -> u32 {
    const uchar* data = info.beg_data_p + span.offset;
    CmpMaskSet(m_DefaultCompMask);
    for (u32 w = 0; w < span.words; ++w) {
      const u16 expected = WindowWord(*this, data, w);
      GangCmpSet(expected);
      const u16 mask = GangRead();
      if (mask != 0 && MisCompare(AlgorithmTypes::VERIFY, static_cast<uchar>(mask & 0xFF), address + w, expected) == 0)
        return ALG_RESULT_COMPARE_FAIL;
    }
    return 0;
  });
}

u32 StdNand::ReadOTP(ImagePageInfo& info) {
  RequireInitialized();
  BusPtr<u16> single(theLM_Phapi.SingleSktBaseAddrGet());
  return ForEachItem(*this, OtpOp::Read, &info, [&](const NAND_OTP_Item&, const OtpSpan& span, u32) -> u32 {
    uchar* dest = info.beg_data_p + span.offset;
    stdnand_job::ReadSingleSocketWords(*this, single, dest, span.words);
    return 0;
  });
}

u32 StdNand::BlankCheckOTP() {
  RequireInitialized();
  dbgprintf("StdNand::BlankCheckOTP()\n");
  const u32 result = ForEachItem(*this, OtpOp::BlankCheck, nullptr,
                                 [&](const NAND_OTP_Item&, const OtpSpan& span, u32 address) -> u32 {
                                   CmpMaskSet(m_DefaultCompMask);
                                   GangCmpSet(0xFFFF);
                                   for (u32 w = 0; w < span.words; ++w) {
                                     const u16 mask = GangRead();
                                     if (mask != 0 && MisCompare(AlgorithmTypes::BLANK_CHECK,
                                                                 static_cast<uchar>(mask & 0xFF), address + w,
                                                                 0xFFFF) == 0)
                                       return ALG_RESULT_RESET_FAIL;
                                   }
                                   return 0;
                                 });
  // The loop ran through to the last item.
  if (result == 0 && m_pOtpInfo->OtpCount > 0)
    dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
  return result;
}
