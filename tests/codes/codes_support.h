// Buffers, hex formatting and a host that throws, for the spare-area code tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FlashProgAPI.h"
#include "frame/LM_Phapi.h"
#include "lmtypes.h"

namespace codes_test {

// The first n bytes of x = x * 1103515245 + 12345 mod 2^31 from x = 1, byte (x >> 16) & 0xFF.
inline std::vector<u8> lcg(std::size_t n) {
  std::vector<u8> v(n);
  u64 x = 1;
  for (auto& b : v) {
    x = (x * 1103515245u + 12345u) % (u64{1} << 31);
    b = static_cast<u8>((x >> 16) & 0xFF);
  }
  return v;
}

inline std::vector<u8> ramp(std::size_t n) {
  std::vector<u8> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<u8>(i & 0xFF);
  return v;
}

// "C6 7E 81" form, so a failing comparison shows both sides in hex.
inline std::string hex(const u8* p, std::size_t n) {
  std::string s;
  char buf[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", p[i]);
    if (i) s += ' ';
    s += buf;
  }
  return s;
}
inline std::string hex(const std::vector<u8>& v) { return hex(v.data(), v.size()); }

// A host whose ExceptionThrow throws HostError, as the real host's does; every
// other service is inert.
class ThrowingHost final : public FlashProgAPI {
 public:
  void Supply1Set(u16, u32) override {}
  void Supply2Set(u16, u32) override {}
  void Supply3Set(u16, u32) override {}
  void PinLevelSet(u32, u32, u32, u32) override {}
  u32 SysEvtChk() override { return 0; }
  void PinModeSet(u32, u32, u32) override {}
  void DelayUs(u32) override {}
  void DelayMs(u32) override {}
  u32 DevBaseAddrGet() override { return 0; }
  u32 GangSktBaseAddrGet() override { return 0; }
  u32 GangCmpAddrGet() override { return 0; }
  u32 CmpMaskAddrGet() override { return 0; }
  const char* JobInfoGet(u32) override { return ""; }
  bool ByteOrderGet(u32) override { return false; }
  u32 SingleSktBaseAddrGet() override { return 0; }
  void BusPinsSet(u32, u32, u32, u32, u32) override {}
  u32 MisCompare(u32, u8, u32, u16) override { return 0; }
  bool BlockFlagGet(u32, u32) override { return false; }
  void BlockFlagSet(u32, u32, bool) override {}
  void HWOptionSet(u32) override {}
  void* MemBufGet(u32) override { return nullptr; }
  void MemBufFree(void*) override {}
  bool SFValueGet(const char*, u32*) override { return false; }
  bool SFBufferGet(const char*, u8**) override { return false; }
  void EvtLogPost(const char*) override {}
  bool PinValidChk(u32) override { return false; }
  [[noreturn]] void ExceptionThrow(u32 code, u16 line, const char* file, const char* text) override {
    throw HostError{code, line, file ? file : "", text ? text : ""};
  }
  void SocketStateSet(u32, u32) override {}
  u32* CurrentOpGet() override { return &m_op; }
  u32 SocketStateGet(u16) override { return SOCKET_STATE_ENABLE; }
  u32 WorkspaceGet(void** base) override {
    *base = nullptr;
    return 0;
  }
  u32 ImageDataRead(u32, u8**, u32) override { return 0; }
  void ReadPhaseNotify(u32) override {}
  u32 HWRegAddrGet(u32) override { return 0; }
  void BadBlockScanNotify(u32) override {}
  void PinDriversEnable(u32) override {}
  void BlockFlagsApply() override {}
  u32 JobTypeGet() override { return 1; }
  bool MassStorageCtl(u32, u64*, u64*, u64*) override { return false; }

 private:
  u32 m_op = 3;
};

// Puts a throwing host behind the facade for the length of a test, so errors
// the codes raise arrive as HostError.
class HostErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = LM_Phapi::m_flashapi_p;
    LM_Phapi::m_flashapi_p = &m_host;
  }
  void TearDown() override { LM_Phapi::m_flashapi_p = m_saved; }

  ThrowingHost m_host;
  FlashProgAPI* m_saved = nullptr;
};

}  // namespace codes_test
