// StdNand power-up, power-down and identification, with the small services
// every flow uses: device reset, busy wait, socket switching and the FPGA bus
// parameters.
#include <cstring>

#include "engine/stdnand.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

namespace {
constexpr u32 PIN_BALL1 = 12;  // package signal on ball 1
constexpr u32 PIN_B3 = 0xB3;
constexpr u32 LEVEL_LOW = 0;
constexpr u32 LEVEL_HIGH = 1;
}  // namespace

// ---- power-up ------------------------------------------------------------

void StdNand::PowerUp() {
  FlashProgAPI* host = Host();
  dbgprintf("StdNand::PowerUp\n");
  RequireInitialized();
  // Clears the state of the last power cycle and puts the control pins at their resting levels, so
  // it has to come before the first supply is raised.
  SetUpPrePowerUp();
  const DEVPARMS& d = Dev();
  // Some devices need supply 3 up before supply 1. Supply 2 comes last in both orders, and only
  // that last call passes 1 as its second argument; PowerDown keeps the same pattern with supply 3
  // as the last.
  if (d.FlagsC & FLAGSC_SUPPLY3_FIRST) {
    host->Supply3Set(d.Supply3, 0);
    host->Supply1Set(d.Supply1, 0);
  } else {
    host->Supply1Set(d.Supply1, 0);
    host->Supply3Set(d.Supply3, 0);
  }
  host->Supply2Set(d.Supply2, 1);
  SetUpPostPowerUp();
  HlStreamPos = ~u64{0};
}

void StdNand::SetUpPrePowerUp() {
  FlashProgAPI* host = Host();
  dbgprintf("StdNand::SetUpPrePowerUp\n");
  // MisCompare answers "sockets remain" while this is nonzero, so a bit left over from the last
  // cycle would hide the loss of the last socket.
  m_DisabledDuts = 0;
  // Sets bit 0, which makes the next Program do its one-time work; Program clears that bit again.
  m_FirstCall = 0xFF;
  m_OnChipEccState = 0xF0;
  for (u32& left : m_ErrBitsLeft) left = ~u32{0};
  // One byte per block, with bit s standing for socket s. A table that was not allocated is passed
  // over.
  if (m_PrimaryBadBlockInfo_p != nullptr) std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
  if (m_SecondaryBadBlockInfo_p != nullptr) std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);

  SetUpBus();

  if (host->PinValidChk(m_pinSE)) host->PinLevelSet(m_pinSE, LEVEL_LOW, 0, 0);
  host->PinLevelSet(PIN_BALL1, LEVEL_LOW, 0, 0);
  if (Dev().AdapterNumber != 627) host->PinLevelSet(PIN_B3, LEVEL_LOW, 0, 0);
  CeSet(1);
}

// The order matters: the dies must answer a reset and the identification before the bad-block
// scan, and the scan must have filled the primary table before the scheme is asked about its own
// blocks.
void StdNand::SetUpPostPowerUp() {
  FlashProgAPI* host = Host();
  dbgprintf("StdNand::SetUpPostPowerUp\n");
  bus_delay_loop(10000);
  SwitchToDie(0, nullptr);

  host->PinLevelSet(PIN_BALL1, LEVEL_HIGH, 0, 0);
  if (Dev().AdapterNumber != 627) host->PinLevelSet(PIN_B3, LEVEL_LOW, 0, 0);
  CeSet(1);
  host->PinDriversEnable(1);
  ose::delay(10);

  if (ResetDevice() != 0) Raise(ERR_CONFIG, 1402, "Unknown error calling ResetDie");
  // Runs 256 turns on each die as long as a socket remains.
  if (!m_bSafetyIdCheckOff) IDCheckLoop(256);  // failing sockets are already reported
  if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p) != 0)
    Raise(ERR_CONFIG, 1405, "Unknown error calling BadBlockMemUpdate");

  // The scheme's power-up calls, in this fixed order.
  m_MarkBadResult =
      m_bb_mgr_p->GetBlocksToMarkBad(m_MarkBadCounts, m_MarkBadLists, m_MarkPageBuf, &m_MarkPageCount);
  if (m_MarkBadResult != BadBlockMgr::BB_MARKBAD_NONE) {
    // PowerDown frees the snapshot and nulls the pointer, so a pointer still set here belongs to a
    // cycle that was not closed.
    if (m_BadBlockSnapshot != nullptr) Raise(ERR_CONFIG, 1412, "Memory Leak Detected");
    m_BadBlockSnapshot = new uchar[m_DevBlocks];
    // The copy must be taken before the scheme's own blocks are added to the table.
    // WriteNewBadBlocks uses it to tell the two apart: with 0x2 in the snapshot, a block on the
    // scheme's lists is left alone on socket 1 but still marked on socket 0.
    std::memcpy(m_BadBlockSnapshot, m_PrimaryBadBlockInfo_p, m_DevBlocks);
    AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
  }
  m_bb_mgr_p->NewDevicesNotify();
  // Reports from the table as it stands after the scheme's additions, one call per block with a
  // nonzero mask.
  for (u32 b = 0; b < m_DevBlocks; ++b) {
    const uchar mask = m_PrimaryBadBlockInfo_p[b];
    if (mask != 0 && m_bb_mgr_p->ReportBadBlock(mask, b) != 0) {
      Raise(ERR_CONFIG, 1422, "Unknown error calling ReportBadBlock");
    }
  }
  m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
  m_bb_mgr_p->PostBadBlockInfo();
  if (m_bb_mgr_p->BadBlocksReadNotify() != 0)
    Raise(ERR_CONFIG, 1428, "unexpected number or position of bad blocks see eventlog");

  if (ResetDevice() != 0) Raise(ERR_CONFIG, 1431, "Unknown error calling ResetDie");
  PreProgVeriBlocksFlagRestore();
}

// Puts the scheme's pre-program blocks back into the host's program set once
// the power cycle that took them out is over.
void StdNand::PreProgVeriBlocksFlagRestore() {
  // PreProgDone[i] belongs to the scheme's pre-program block i and is set by PreProgVeriBlocks
  // when it takes the block out of the program set. Clearing the entry here makes each flag come
  // back once.
  if (PreProgDone == nullptr) return;
  const int count = m_bb_mgr_p->GetNumBlocksPreProg();
  for (int i = 0; i < count; ++i) {
    u32 phys[MAX_SOCKET_NUM] = {};
    const u32 b = m_bb_mgr_p->GetPreProgBlock(static_cast<u32>(i), phys);
    if (b < m_DevBlocks && PreProgDone[i] != 0) {
      Host()->BlockFlagSet(FlashProgAPI::BLOCK_FLAG_PROGRAM, b, true);
      PreProgDone[i] = 0;
    }
  }
}

// ---- power-down ----------------------------------------------------------

void StdNand::PowerDown() {
  FlashProgAPI* host = Host();
  dbgprintf("StdNand::PowerDown()\n");
  RequireInitialized();
  SwitchToDie(0, nullptr);
  ResetDevice();

  u32 changed = 0;
  // The tests run left to right, so after a system event the device is not scanned again and no
  // comparison is made.
  if (m_bCheckBBMarkInImage && host->SysEvtChk() == 0 && BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0) {
    // The primary table received the scheme's new blocks at power-up. Without the same addition
    // here they could show up as differences.
    if (m_MarkBadResult != BadBlockMgr::BB_MARKBAD_NONE &&
        (m_MarkBadResult == BadBlockMgr::BB_MARKBAD_LIST_ONLY || m_bReadDone))
      AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
    m_bReadDone = false;
    const u32 active = ActiveMask();
    for (u32 b = 0; b < m_DevBlocks; ++b) {
      const u32 was = m_PrimaryBadBlockInfo_p[b];
      const u32 now = m_SecondaryBadBlockInfo_p[b];
      // Keeps the bits that changed, on active sockets only. Was 0x1, now 0x3 and active 0xF give
      // 0x2, a change on socket 1; with active 0x1 the result is 0.
      const u32 diff = (was ^ now) & active;
      if (diff != 0) {
        Postf("Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n", static_cast<int>(b), was, now);
        changed |= diff;
      }
    }
  }
  // One report covers all blocks: a socket that differs in many blocks is failed once, with
  // address 0.
  if (changed != 0) MisCompare(AlgorithmTypes::READ, static_cast<uchar>(changed), 0, 0);

  std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
  std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
  delete[] m_BadBlockSnapshot;
  // The next power-up raises an error if this pointer is still set.
  m_BadBlockSnapshot = nullptr;
  std::memset(m_MarkPageBuf, 0xFF, m_PageBytes);
  m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_MarkBadCounts, m_MarkBadLists);

  // Pins go low and the drivers go off before the supplies drop, so that no driven pin feeds
  // current into an unpowered device.
  CeSet(1);
  host->PinLevelSet(PIN_BALL1, LEVEL_LOW, 0, 0);
  bus_delay_loop(1000);
  host->PinDriversEnable(0);
  host->Supply1Set(0, 0);
  host->Supply2Set(0, 0);
  host->Supply3Set(0, 1);
  if (m_nand_api_p->SpeedUpInstalled()) m_nand_api_p->HL_Reset();
}

// Every host operation needs an Initialize that ran to its end: the bus
// object, the scheme (its own Initialize returned) and the die table. Raised
// before any device access.
void StdNand::RequireInitialized() {
  if (!m_bInitDone || !m_bSchemeBuilt || m_nand_api_p == nullptr || m_bb_mgr_p == nullptr ||
      m_pDieInfo == nullptr)
    Raise(ERR_ASSERT, 1480, "assert failed: m_bSchemeBuilt");
}

// ---- bus parameters ------------------------------------------------------

void StdNand::InitAPIParams(NAND_API_PARMS* p) {
  // Counted in bus words, not bytes.
  p->PageSize = m_PageWords;
  // Small example: style 4 sends four address bytes, style 5 sends five. A style above 7 raises
  // before the data width and the later fields are filled in.
  switch (m_AleStyle) {
    case 0: p->NumAddrBytes = 3; break;
    case 1: case 2: case 4: p->NumAddrBytes = 4; break;
    case 3: case 5: case 6: case 7: p->NumAddrBytes = 5; break;
    default: Raise(ERR_INIT_FAILED, 1490, "m_AleStyle invalid");
  }
  p->DataWidth = m_DataWidth;
  p->WaitStates = m_WaitStates;
  p->TwoByteReadCmd = LargePage() ? 1 : 0;
  p->uSdelayBusyPoll = m_uSdelayBusyPoll;
}

// ---- reset and busy wait -------------------------------------------------

u32 StdNand::ResetDevice() {
  // Stops at the first die that fails. Die 0 is selected again on success and on failure, so a
  // caller working on another die has to switch back to it.
  u32 r = 0;
  for (u32 die = 0; die < NumDies() && r == 0; ++die) {
    SwitchToDie(die, nullptr);
    r = ResetDie();
  }
  SwitchToDie(0, nullptr);
  CeSet(1);
  return r;
}

u32 StdNand::ResetDie() {
  CePulse();
  Command(0xFF);
  // A socket that times out is reported, but the reset counts as failed only when MisCompare
  // answers that no socket is left.
  if (BusyWait(static_cast<int>(m_reset_timeout), AlgorithmTypes::READ, 0, true) != 0) return 1;
  // Leave the device in data output of block 0, page 0.
  u32 zero[MAX_SOCKET_NUM] = {};
  const u32 r = BlkAddSet(0x00, true, 0, zero, 0, static_cast<int>(m_read_timeout), false);
  CeSet(1);
  return r != 0 ? 1 : 0;
}

// Polls until every socket shows ready. The answer is 1 only when a reported timeout leaves no
// socket; a timeout with report off answers 0, just like ready.
u32 StdNand::BusyWait(int polls, AlgorithmTypes::DEV_OP_E op, u32 address, bool report) {
  GangCmpSet(m_ReadyBit);
  CmpMaskSet(static_cast<u16>(~m_ReadyBit));
  Command(0x70);
  // With no polls allowed, the status command has been sent but nothing is waited for.
  if (polls <= 0) return 0;
  u16 busy = 0;
  for (int i = 0; i < polls; ++i) {
    // One bit per socket that is not ready yet: 0x5 means sockets 0 and 2 are still busy.
    busy = GangRead() & 0xF;
    if (busy == 0) return 0;
    if (Dev().FlagsC & FLAGSC_DOUBLE_COMMANDS) Command(0x70);
    bus_delay_loop(10);
  }
  if (!report) return 0;
  return MisCompare(op, static_cast<uchar>(busy), address, 0) == 0 ? 1 : 0;
}

// ---- identification ------------------------------------------------------

void StdNand::ReadIdCommand() {
  const int times = (Dev().FlagsC & FLAGSC_DOUBLE_COMMANDS) ? 2 : 1;
  for (int t = 0; t < times; ++t) {
    Command(0x90);
    m_nand_api_p->SetALE(true);
    GangWrite(0x00);
    m_nand_api_p->SetALE(false);
  }
}

u32 StdNand::IDCheck() {
  dbgprintf("StdNand::IDCheck()\n");
  RequireInitialized();
  bool remain = true;
  for (u32 die = 0; die < NumDies() && remain; ++die) {
    SwitchToDie(die, nullptr);
    CeSet(0);
    ReadIdCommand();
    CmpMaskSet(m_DefaultCompMask);
    // One read per identification byte; a failed socket is strobed no more.
    auto compare = [&](u16 expected, u32 address) {
      GangCmpSet(expected);
      // Successive reads take successive identification bytes of one command, so the compare calls
      // below must keep the device's output order.
      const u16 bits = GangRead() & 0xF;
      if (bits != 0 && MisCompare(AlgorithmTypes::ID_CHECK, static_cast<uchar>(bits), address, expected) == 0)
        remain = false;
    };
    compare(Dev().ManufacturerId, 0);
    if (remain) compare(Dev().DeviceId, 0);
    // The reported address tells which extra byte failed: 0xED02 is the third one.
    for (u32 j = 0; j < m_ExtraIdCount && remain; ++j) compare(m_ExtraIds[j], 0xED00 + j);
    CeSet(1);
  }
  // Runs after a failed comparison too, so the dies do not stay in identification mode.
  const bool reset_ok = ResetDevice() == 0;
  // Here 1 means passed, the reverse of the reset and program methods, where 0 is success.
  return remain && AnySocketLeft() && reset_ok ? 1 : 0;
}

u32 StdNand::IDCheckLoop(int count) {
  Postf("StdNand::IDCheckLoop: count = %d", count);
  CmpMaskSet(m_DefaultCompMask);
  bool remain = true;
  for (u32 die = 0; die < NumDies() && remain; ++die) {
    SwitchToDie(die, nullptr);
    for (int j = 0; j < count && remain; ++j) {
      CeSet(0);
      ReadIdCommand();
      // The driven level changes every turn, all ones on even turns and zeros on odd ones, so a
      // value merely left on the data lines is unlikely to match each time.
      DataPinsDrive(j % 2 == 0 ? 0xFFFF : 0x0000);
      u16 expected = 0;
      const u16 bits = ReadIdMismatch(expected);
      if (bits != 0) {
        PostSocketList("StdNand::IDCheckLoop(): failed on socket(s): ", bits);
        if (MisCompare(AlgorithmTypes::ID_CHECK, static_cast<uchar>(bits), 0, expected) == 0) remain = false;
      }
      if (Dev().FlagsB & FLAGSB_RESET_AFTER_ID_READ) ResetDie();
      CeSet(1);
    }
  }
  const bool reset_ok = ResetDevice() == 0;
  return remain && AnySocketLeft() && reset_ok ? 1 : 0;
}

// The device code is read only when the manufacturer code matched on every socket, so `expected`
// comes back as the value that the returned bits failed against.
u16 StdNand::ReadIdMismatch(u16& expected) {
  expected = Dev().ManufacturerId;
  GangCmpSet(expected);
  u16 bits = GangRead() & 0xF;
  if (bits == 0) {
    expected = Dev().DeviceId;
    GangCmpSet(expected);
    bits = GangRead() & 0xF;
  }
  return bits;
}

// ---- socket switching ----------------------------------------------------

bool StdNand::SetDutsState(u32 mask) {
  FlashProgAPI* host = Host();
  if (Dev().FlagsB & FLAGSB_FF_BEFORE_SOCKET_SWITCH) GangWrite(0xFF);
  // Switches back on only the sockets recorded in m_DisabledDuts, so a socket switched off for a
  // failure stays off. With 0xF active, mask 0x5 turns off sockets 1 and 3 and records 0xA; a
  // later mask of 0xFF brings back just those two.
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    const u32 bit = 1u << i;
    const bool active = (ActiveMask() & bit) != 0;
    if (!(mask & bit) && active) {
      // The host counts sockets from 1 in reverse order: index 0 is number MAX_SOCKET_NUM and the
      // last index is number 1.
      host->SocketStateSet(FlashProgAPI::SOCKET_STATE_DISABLE, MAX_SOCKET_NUM - i);
      m_DisabledDuts |= bit;
      if (m_bLegacyBus) CePulse();
    } else if ((mask & bit) && !active && (m_DisabledDuts & bit)) {
      host->SocketStateSet(FlashProgAPI::SOCKET_STATE_ENABLE, MAX_SOCKET_NUM - i);
      m_DisabledDuts &= ~bit;
      if (m_bLegacyBus) CeSet(0);
    }
  }
  return ActiveMask() != 0;
}

void StdNand::DisableAllDutsExcept(int keep, bool disabled[MAX_SOCKET_NUM]) {
  FlashProgAPI* host = Host();
  for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
    disabled[i] = false;
    if (i == keep) continue;
    // Records only the sockets this call turns off. The kept socket is not touched, not even when
    // it is off already.
    if (host->SocketStateGet(static_cast<u16>(MAX_SOCKET_NUM - i)) == FlashProgAPI::SOCKET_STATE_ENABLE) {
      host->SocketStateSet(FlashProgAPI::SOCKET_STATE_DISABLE, MAX_SOCKET_NUM - i);
      disabled[i] = true;
    }
  }
}

// Needs the array filled by the matching DisableAllDutsExcept call; sockets that were off before
// that call stay off.
void StdNand::EnableDutsExcept(int keep, const bool disabled[MAX_SOCKET_NUM]) {
  for (int i = 0; i < MAX_SOCKET_NUM; ++i)
    if (i != keep && disabled[i]) Host()->SocketStateSet(FlashProgAPI::SOCKET_STATE_ENABLE, MAX_SOCKET_NUM - i);
}
