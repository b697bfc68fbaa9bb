// StdNand device addressing: logical to physical and die-relative blocks,
// die selection and the addressed command with a different address per
// socket.
#include "engine/stdnand.h"
#include "frame/LM_Phapi.h"

// Translates logical blocks per socket, selects dies and sends addressed commands in which each
// socket can get its own row. The die numbers found here feed CheckDieExist and SwitchToDie, while
// the die-relative blocks reach the bus through BlkAddSet and SendAddress. On a multi-die part
// SwitchToDie has to run before the addressed command, because it moves m_pinCE and DeviceId to
// the chosen die.
u32 StdNand::BlockNumTranslate(u32 logical, u32* phys, u32* dieBlock, u32* die) {
  const bool inRange = m_bb_mgr_p != nullptr &&
                       (logical < m_bb_mgr_p->NumBlocksProgGet() || logical < m_bb_mgr_p->NumBlocksReadGet());
  u32 blocks[MAX_SOCKET_NUM];
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    // For a block outside both scheme ranges, phys is an input: the caller's entries are kept and
    // only the die lookup is applied.
    blocks[s] = (phys == nullptr || inRange) ? logical : phys[s];
    if (dieBlock != nullptr) dieBlock[s] = blocks[s];
    if (phys != nullptr) phys[s] = blocks[s];
    if (die != nullptr) die[s] = 0;
  }
  if (phys != nullptr && inRange) {
    m_bb_mgr_p->BlockNumTranslate(logical, phys);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) blocks[s] = phys[s];
  }
  const u32 dies = NumDies();
  const bool subtract = (Dev().FlagsC & SUBTRACT_STARTBLK) != 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    // Without a die table, or for a block in no die's range, die 0 and the unreduced block set
    // above remain.
    for (u32 d = 0; m_pDieInfo != nullptr && d < dies; ++d) {
      const NandDieInfo& info = m_pDieInfo[d];
      if (info.FirstBlock <= blocks[s] && blocks[s] <= info.LastBlock) {
        if (die != nullptr) die[s] = d;
        // With FirstBlock 4096, block 5000 becomes 904 when subtracting and stays 5000 otherwise.
        if (dieBlock != nullptr) dieBlock[s] = subtract ? blocks[s] - info.FirstBlock : blocks[s];
        break;
      }
    }
  }
  return 1;
}

u32 StdNand::SwitchToDie(u32 die, u32* dies) {
  if (NumDies() == 1) return 1;
  if (die >= NumDies() || m_pDieInfo == nullptr) return 0;
  // Deselect through the old m_pinCE before it is replaced below.
  CeSet(1);
  u32 sockets = 0;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    if (dies == nullptr || dies[s] == die) sockets |= 1u << s;
  if (!SetDutsState(sockets)) return 0;
  m_pinCE = m_pDieInfo[die].PinCE;
  CeSet(0);
  Dev().DeviceId = static_cast<u16>(m_pDieInfo[die].DeviceId);
  return 1;
}

u32 StdNand::CheckDieExist(u32 die, u32* dies) {
  if (NumDies() == 1 || dies == nullptr) return 1;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    if (dies[s] == die) return 1;
  return 0;
}

u32 StdNand::ColumnCycles() const { return m_AleStyle <= 1 ? 1 : 2; }

// The cycles beyond ColumnCycles carry the row: layout 0 leaves 3 - 1 = 2, layout 3 leaves 5 - 2 =
// 3. The 0 of an unknown layout makes SendAddress send nothing.
u32 StdNand::AddressCycles() const {
  switch (m_AleStyle) {
    case 0: return 3;
    case 1: case 2: case 4: return 4;
    case 3: case 5: case 6: case 7: return 5;
    default: return 0;
  }
}

void StdNand::SendAddress(u32 column, const u32* dieBlock, u32 page, bool rowOnly) {
  const u32 cycles = AddressCycles();
  const u32 colCycles = ColumnCycles();
  for (u32 c = rowOnly ? colCycles : 0; c < cycles; ++c) {
    u16 values[MAX_SOCKET_NUM];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
      // Block 10 with 64 pages per block and page 5 gives row 645 (0x285), sent low byte first as
      // 0x85, 0x02.
      const u32 row = dieBlock[s] * m_PagesPerBlock + page;
      const u32 v = c < colCycles ? column >> (8 * c) : row >> (8 * (c - colCycles));
      values[s] = static_cast<u16>(v & 0xFF);
    }
    // The direct-strobe form (FlagsA 0x100) writes the same register sequence.
    m_nand_api_p->AddrWriteSet(values);
  }
}

u32 StdNand::BlkAddSet(uchar command, bool confirm, u32 block, u32* dieBlock, u32 page, int polls, bool rowOnly) {
  // Built from the logical block and used only for the busy waits; the bus gets dieBlock.
  const u32 address = DeviceAddrCompute(block, page);
  if (BusyWait(polls, AlgorithmTypes::READ, address, true) != 0) return 1;
  // The reset must finish before the command goes out, so it has its own wait with the reset
  // timeout.
  if ((m_bResetBeforeProgCmd && command == 0x80) ||
      (m_bResetBeforeReadCmd && (command == 0x00 || command == 0x30))) {
    CePulse();
    Command(0xFF);
    if (BusyWait(static_cast<int>(m_reset_timeout), AlgorithmTypes::READ, 0, true) != 0) return 1;
  }
  if (m_AleStyle <= 7) {
    Command(command);
    if (Dev().FlagsA & FLAGSA_CE_PULSE_AFTER_CMD) CePulse();
    SendAddress(0, dieBlock, page, rowOnly);
  }
  if (!confirm) return 0;
  if (BusyWait(polls, AlgorithmTypes::READ, address, true) != 0) return 1;
  Command(command);  // back to data output after the status polls
  return 0;
}

u32 StdNand::BlkAddSet(uchar command, bool confirm, u32 logical, u32 page, int polls, bool rowOnly) {
  // Seeded with the logical number because BlockNumTranslate reads these entries when the block is
  // out of range.
  u32 phys[MAX_SOCKET_NUM] = {logical, logical, logical, logical};
  u32 dieBlock[MAX_SOCKET_NUM];
  BlockNumTranslate(logical, phys, dieBlock, nullptr);
  return BlkAddSet(command, confirm, logical, dieBlock, page, polls, rowOnly);
}
