// Registry lookup, construction and listing errors with their exact texts,
// and the registry's capacity.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "common/scheme_harness.h"
#include "frame/LM_Phapi.h"
#include "ose_sim.h"
#include "bbm_test_util.h"

namespace {

using scheme_harness::SchemeHarness;
using scheme_harness::SchemeJob;
using bbm_test::error_of;
using bbm_test::RegistrySnapshot;

// Registration functions that misbehave in one way each.
enum class Fault { kNone, kNameFalse, kNameNull, kFileFalse, kCtorFalse, kCtorNull };

template <Fault F, int Id>
bool FaultyQuery(BadBlockMgr::BB_SUPPORT_QUERY_E what, void** out) {
  switch (what) {
    case BadBlockMgr::BB_QUERY_NAME:
      if (F == Fault::kNameFalse) return false;
      *out = F == Fault::kNameNull ? nullptr : const_cast<char*>("Faulty scheme");
      return true;
    case BadBlockMgr::BB_QUERY_ID:
      *out = reinterpret_cast<void*>(static_cast<std::intptr_t>(Id));
      return true;
    case BadBlockMgr::BB_QUERY_FILE:
      if (F == Fault::kFileFalse) return false;
      *out = const_cast<char*>("Faulty.cpp");
      return true;
    case BadBlockMgr::BB_QUERY_CTOR:
      if (F == Fault::kCtorFalse) return false;
      *out = nullptr;
      return true;
  }
  return false;
}

HostError construct_error(SchemeJob job) {
  SchemeHarness h(std::move(job));
  return error_of([&] { h.construct(); });
}

TEST(RegistryConstruct, MissingFeatureIsError553) {
  SchemeJob job;
  job.set_scheme_id = false;
  const HostError e = construct_error(job);
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Missing parameter: Bad block handling type");
  EXPECT_EQ(e.file, BadBlockMgr::SOURCE_FILE);
}

// Each row's scheme id makes construction fail with 553 and the row's text.
struct ConstructErrorRow {
  const char* name;
  u32 id;
  const char* text;
};

template <std::size_t N>
void expect_construct_errors(const ConstructErrorRow (&rows)[N]) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SchemeJob job;
    job.scheme_id = r.id;
    const HostError e = construct_error(job);
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, r.text);
  }
}

TEST(RegistryConstruct, UnregisteredIdTextFormatsWith2X) {
  const ConstructErrorRow rows[] = {
      {"below 16 gets a leading blank", 2, "Unsupported Bad block handling type ID=0x 2"},
      {"two digits", 0x1F, "Unsupported Bad block handling type ID=0x1F"},
      {"above 0xFF shows every digit", 0x12C, "Unsupported Bad block handling type ID=0x12C"},
  };
  expect_construct_errors(rows);
}

TEST(RegistryConstruct, NamedFeatureReplacesTheDefault) {
  SchemeJob job;
  job.set_scheme_id = false;
  job.features["My scheme feature"] = 1;
  SchemeHarness h(job);
  auto params = scheme_harness::device_params();
  params.FlashApi = &h.host();
  void* engine = LM_Phapi::AlignedBufGet(440);
  char name[] = "My scheme feature";
  BadBlockMgr* s = BadBlockMgr::Construct(&params, name);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->NumBlocksProgGet(), 1004u);  // scheme 1
  s->DeleteObj();
  LM_Phapi::AlignedBufFree(engine);

  char other[] = "Other feature";
  const HostError e = error_of([&] { BadBlockMgr::Construct(&params, other); });
  EXPECT_EQ(e.text, "Missing parameter: Other feature");
}

TEST(RegistryConstruct, AnnouncesTheSchemeInTheEventLog) {
  SchemeJob job;
  job.scheme_id = 1;
  SchemeHarness h(job);
  h.construct();
  ASSERT_FALSE(h.event_log().empty());
  EXPECT_EQ(h.event_log().front(), "Bad blocking scheme = Skip Bad Blocks");
}

TEST(RegistryConstruct, QueryAndConstructorFaults) {
  RegistrySnapshot snapshot;
  BadBlockMgr::AddBBScheme(&FaultyQuery<Fault::kNameFalse, 0x7001>);
  BadBlockMgr::AddBBScheme(&FaultyQuery<Fault::kNameNull, 0x7002>);
  BadBlockMgr::AddBBScheme(&FaultyQuery<Fault::kCtorFalse, 0x7003>);
  BadBlockMgr::AddBBScheme(&FaultyQuery<Fault::kCtorNull, 0x7004>);
  const ConstructErrorRow rows[] = {
      {"name answers false", 0x7001, "Error querying BadBlocking Scheme"},
      {"null name", 0x7002, "Error querying BadBlocking Scheme"},
      {"constructor answers false", 0x7003, "Error constructing BadBlocking Scheme"},
      {"null constructor", 0x7004, "Error constructing BadBlocking Scheme"},
  };
  expect_construct_errors(rows);

  // The same faults through the lookup helpers.
  BadBlockMgr::BB_QUERY_FN q = nullptr;
  const char* name = "x";
  BadBlockMgr* out = reinterpret_cast<BadBlockMgr*>(&q);
  BadBlockMgr* const untouched = out;
  auto params = scheme_harness::device_params();
  ASSERT_EQ(BadBlockMgr::GetBBSchemeCallBack(0x7002, &q), 1);
  EXPECT_EQ(BadBlockMgr::BBSchemeGetName(q, &name), 0);
  EXPECT_EQ(name, nullptr);
  ASSERT_EQ(BadBlockMgr::GetBBSchemeCallBack(0x7004, &q), 1);
  EXPECT_EQ(BadBlockMgr::BBSchemeContruct(q, &params, &out), 0);
  EXPECT_EQ(out, untouched);
  ASSERT_EQ(BadBlockMgr::GetBBSchemeCallBack(0x7003, &q), 1);
  EXPECT_EQ(BadBlockMgr::BBSchemeContruct(q, &params, &out), 0);
}

TEST(RegistryLookup, CallBackNameAndConstruct) {
  BadBlockMgr::BB_QUERY_FN q = &FaultyQuery<Fault::kNone, 1>;
  EXPECT_EQ(BadBlockMgr::GetBBSchemeCallBack(2, &q), 0);
  EXPECT_EQ(q, nullptr);

  ASSERT_EQ(BadBlockMgr::GetBBSchemeCallBack(1, &q), 1);
  const char* name = nullptr;
  EXPECT_EQ(BadBlockMgr::BBSchemeGetName(q, &name), 1);
  EXPECT_STREQ(name, "Skip Bad Blocks");

  SchemeJob job;
  SchemeHarness h(job);
  auto params = scheme_harness::device_params();
  params.FlashApi = &h.host();
  BadBlockMgr* s = nullptr;
  ASSERT_EQ(BadBlockMgr::BBSchemeContruct(q, &params, &s), 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->NumBlocksReadGet(), 1004u);
  s->DeleteObj();
}

TEST(RegistryListing, ListsEveryScheme) {
  RegistrySnapshot snapshot;
  BadBlockMgr::AddBBScheme(&FaultyQuery<Fault::kFileFalse, 0x7005>);
  ose::sim::debug_clear();
  const int n = BadBlockMgr::GetAllBBSchemes();
  EXPECT_EQ(n, BadBlockMgr::iNumBBQEntries);
  const std::string text = ose::sim::debug_text();
  EXPECT_EQ(text.rfind("Registered Bad Blocking schemes are:\n", 0), 0u) << text;
  // "    %-30s\tID=0x%2X  FileName=%-20s\n"
  EXPECT_NE(text.find("    None                          \tID=0x 0  FileName=BBMgr_None.cpp      \n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    Skip Bad Blocks               \tID=0x 1  FileName=BBMgr_Skip.cpp      \n"),
            std::string::npos)
      << text;
  // A query that stops answering gives the error line in its place.
  EXPECT_NE(text.find("\nError querying BadBlocking Scheme\n"), std::string::npos) << text;
}

// Each dbgprintf call of the listing as a separate piece.
std::vector<std::string>* g_pieces = nullptr;
ssize_t record_piece(void*, const char* buf, size_t n) {
  if (g_pieces) g_pieces->emplace_back(buf, n);
  return static_cast<ssize_t>(n);
}

TEST(RegistryListing, LongListingComesInPiecesOf1024) {
  RegistrySnapshot snapshot;
  for (int i = BadBlockMgr::iNumBBQEntries; i < 139; ++i) {
    BadBlockMgr::AddBBScheme(&FaultyQuery<Fault::kNone, 0x7006>);
  }
  std::vector<std::string> pieces;
  g_pieces = &pieces;
  cookie_io_functions_t io{};
  io.write = &record_piece;
  std::FILE* f = fopencookie(nullptr, "w", io);
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IOFBF, 1 << 16);  // one write per flush
  ose::sim::debug_clear();
  ose::sim::debug_echo(f);
  BadBlockMgr::GetAllBBSchemes();
  ose::sim::debug_echo(nullptr);
  std::fclose(f);
  g_pieces = nullptr;

  const std::string text = ose::sim::debug_text();
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 140u);  // the heading and one line per scheme
  ASSERT_GT(pieces.size(), 2u);
  std::string all;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    all += pieces[i];
    if (i + 1 < pieces.size()) {
      EXPECT_GE(pieces[i].size(), 1024u) << "piece " << i;
      EXPECT_LT(pieces[i].size(), 1024u + 120u) << "piece " << i;  // flushed once it reached 1,024
    }
  }
  EXPECT_EQ(all, text);
}

TEST(RegistryListing, NullEntryIsAnAssertion) {
  RegistrySnapshot snapshot;
  BadBlockMgr::AddBBScheme(nullptr);
  SchemeJob job;
  SchemeHarness h(job);  // registers the host that receives the error
  const HostError e = error_of([] { BadBlockMgr::GetAllBBSchemes(); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.text, "assert failed: fpQuery!=NULL");
}

TEST(RegistryCapacity, The257thRegistrationIsRefused) {
  RegistrySnapshot snapshot;
  while (BadBlockMgr::iNumBBQEntries < 255) BadBlockMgr::AddBBScheme(&FaultyQuery<Fault::kNone, 0x7007>);
  EXPECT_EQ(BadBlockMgr::AddBBScheme(&FaultyQuery<Fault::kNone, 0x7008>), 256);
  ose::sim::debug_clear();
  EXPECT_EQ(BadBlockMgr::AddBBScheme(&FaultyQuery<Fault::kNone, 0x7009>), -1);
  EXPECT_EQ(BadBlockMgr::iNumBBQEntries, 256);
  EXPECT_EQ(ose::sim::debug_text(), "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n");
  BadBlockMgr::BB_QUERY_FN q = nullptr;
  EXPECT_EQ(BadBlockMgr::GetBBSchemeCallBack(0x7009, &q), 0);
}

}  // namespace
