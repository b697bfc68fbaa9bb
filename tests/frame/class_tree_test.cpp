// The algorithm class tree: the not-supported defaults with their codes,
// files and lines, the root's supplies and host values, registration by API
// type, IsSupported and destruction by kind.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "FlashAlg.h"
#include "FlashAlg64.h"
#include "common/host_fixture.h"
#include "fake_host.h"
#include "frame/LM_Phapi.h"
#include "frame/TwAlgorithm.h"
#include "frame/lm_alg.h"
#include "ose_sim.h"


namespace {

// The three supplies differ, so the pin log shows which value went to which supply. Fields not set
// here are zero.
DEVPARMS test_parms() {
  DEVPARMS p{};
  p.NumSectors = 1024;
  p.Supply1 = 190;
  p.Supply2 = 800;
  p.Supply3 = 175;
  return p;
}

// A device algorithm that keeps every default and counts its destructions.
class DefaultAlg64 : public FlashAlg64 {
 public:
  // The base class takes just the low 16 bits as the kind. The full word, with the arena flag if
  // there is one, is stored afterwards, since AlgorithmDestruct decides by it how to dispose of
  // the object.
  DefaultAlg64(DEVPARMS* p, u32 kind_word)
      : FlashAlg64(p, nullptr, nullptr, nullptr, nullptr, static_cast<ALGO_TYPE_E>(kind_word & 0xFFFF)) {
    m_AlgoType = kind_word;
  }
  // Counted in a static member, so the number can be read after the object is gone.
  ~DefaultAlg64() override { ++destroyed; }
  // As the engine does: the kind without the arena flag.
  u32 AlgoTypeGet() override { return TwAlgorithm::AlgoTypeGet() & 0xFFFF; }
  // Opens the inherited array to the tests. The index is not checked; the tests use 0 to 7.
  u32 HostValue(int i) const { return m_HostValues[i]; }
  static int destroyed;
};
int DefaultAlg64::destroyed = 0;

// The algorithms run against our VirtualHost on a fresh board.
class ClassTree : public ::testing::Test {
 protected:
  // The debug text is cleared after the bench has been built, so a test that compares the whole
  // text sees its own output and nothing from the set-up.
  void SetUp() override {
    lm_alg_static_init();
    bench = std::make_unique<testsupport::HostBench>();
    ose::sim::debug_clear();
    DefaultAlg64::destroyed = 0;
  }
  // The bench goes first, then the board returns to its default configuration. The static state is
  // reset last, because the facade may still point to the host that the bench owned.
  void TearDown() override {
    bench.reset();
    board::reset(board::Config{});
    lm_alg_static_init();
  }
  host::VirtualHost& host() { return bench->host(); }

  std::unique_ptr<testsupport::HostBench> bench;
  // The algorithms keep a pointer to this (GetDevParms returns it), so it has to outlive them.
  // Being a fixture member, it does.
  DEVPARMS parms = test_parms();
};

// ---- the defaults

struct DefaultCase {
  const char* name;
  // Compared exactly with the line in the raised error, so this table has to change whenever the
  // headers report other lines.
  u16 flash_line;    // 0 = FlashAlg has no such default
  u16 flash64_line;  // 0 = FlashAlg64 keeps FlashAlg's
  // Null where on_flash has nothing to call; the test then skips the FlashAlg half of the row.
  std::function<void(FlashAlg&)> on_flash;
  std::function<void(FlashAlg64&)> on_flash64;
};

const std::vector<DefaultCase>& default_cases() {
  // Static, so the lambdas can use it without a capture and it stays alive as long as the table.
  static ImagePageInfo window{};
  static const std::vector<DefaultCase> cases = {
      {"PowerUp", 28, 27, [](FlashAlg& a) { a.PowerUp(); }, [](FlashAlg64& a) { a.PowerUp(); }},
      {"PowerDown", 34, 33, [](FlashAlg& a) { a.PowerDown(); }, [](FlashAlg64& a) { a.PowerDown(); }},
      {"IDCheck", 40, 39, [](FlashAlg& a) { a.IDCheck(); }, [](FlashAlg64& a) { a.IDCheck(); }},
      {"BlankCheck", 47, 46, [](FlashAlg& a) { a.BlankCheck(); }, [](FlashAlg64& a) { a.BlankCheck(); }},
      {"Erase", 54, 53, [](FlashAlg& a) { a.Erase(); }, [](FlashAlg64& a) { a.Erase(); }},
      {"Program", 61, 60, [](FlashAlg& a) { a.Program(); }, [](FlashAlg64& a) { a.Program(window); }},
      {"Protect", 68, 67, [](FlashAlg& a) { a.Protect(); }, [](FlashAlg64& a) { a.Protect(); }},
      {"Verify", 75, 74, [](FlashAlg& a) { a.Verify(); }, [](FlashAlg64& a) { a.Verify(window); }},
      {"Read", 82, 81, [](FlashAlg& a) { a.Read(); }, [](FlashAlg64& a) { a.Read(window); }},
      {"VerifySecProt", 0, 90, nullptr, [](FlashAlg64& a) { a.VerifySecProt(); }},
      {"ReadSecProt", 0, 96, nullptr, [](FlashAlg64& a) { a.ReadSecProt(); }},
      {"EraseBlock", 90, 108, [](FlashAlg& a) { a.EraseBlock(1); }, [](FlashAlg64& a) { a.EraseBlock(1); }},
      {"ProgramBlock", 98, 116, [](FlashAlg& a) { a.ProgramBlock(1); }, [](FlashAlg64& a) { a.ProgramBlock(1); }},
      {"ProtectBlock", 106, 124, [](FlashAlg& a) { a.ProtectBlock(1); }, [](FlashAlg64& a) { a.ProtectBlock(1); }},
      {"Function1", 115, 133, [](FlashAlg& a) { a.Function1(nullptr, 0); }, [](FlashAlg64& a) { a.Function1(nullptr, 0); }},
      {"Function2", 124, 142, [](FlashAlg& a) { a.Function2(nullptr, 0); }, [](FlashAlg64& a) { a.Function2(nullptr, 0); }},
      {"Function3", 133, 151, [](FlashAlg& a) { a.Function3(nullptr, 0); }, [](FlashAlg64& a) { a.Function3(nullptr, 0); }},
      {"Op1", 142, 160, [](FlashAlg& a) { a.Op1(nullptr, 0); }, [](FlashAlg64& a) { a.Op1(nullptr, 0); }},
      {"Op2", 151, 169, [](FlashAlg& a) { a.Op2(nullptr, 0); }, [](FlashAlg64& a) { a.Op2(nullptr, 0); }},
      {"Op3", 160, 178, [](FlashAlg& a) { a.Op3(nullptr, 0); }, [](FlashAlg64& a) { a.Op3(nullptr, 0); }},
  };
  return cases;
}

using frame_test::expect_error;

TEST_F(ClassTree, EveryDefaultRaises33WithItsFileAndLine) {
  FlashAlg flash(&parms, nullptr, nullptr);
  DefaultAlg64 flash64(&parms, AlgorithmTypes::ALGO_TYPE_FLASH64);
  flash.ProgApiPtrSet(&host());
  flash64.ProgApiPtrSet(&host());
  for (const DefaultCase& c : default_cases()) {
    SCOPED_TRACE(c.name);
    // An empty std::function tests as false. Calling it would throw std::bad_function_call and not
    // the HostError looked for.
    if (c.on_flash) {
      const HostError e = expect_error([&] { c.on_flash(flash); });
      EXPECT_EQ(e.code, 33u);
      EXPECT_EQ(e.file, "include/FlashAlg.h");
      EXPECT_EQ(e.line, c.flash_line);
      EXPECT_EQ(e.text, "");
    }
    const HostError e = expect_error([&] { c.on_flash64(flash64); });
    EXPECT_EQ(e.code, 33u);
    EXPECT_EQ(e.file, "include/FlashAlg64.h");
    EXPECT_EQ(e.line, c.flash64_line);
    EXPECT_EQ(e.text, "");
  }
}

TEST_F(ClassTree, TheNoArgumentProgramVerifyReadKeepFlashAlgsDefaults) {
  DefaultAlg64 alg(&parms, AlgorithmTypes::ALGO_TYPE_FLASH64);
  alg.ProgApiPtrSet(&host());
  FlashAlg& view = alg;
  EXPECT_EQ(expect_error([&] { view.Program(); }).line, 61);
  EXPECT_EQ(expect_error([&] { view.Verify(); }).line, 75);
  EXPECT_EQ(expect_error([&] { view.Read(); }).line, 82);
  EXPECT_EQ(expect_error([&] { view.Read(); }).file, "include/FlashAlg.h");
  // Through the view the host holds, the replaced defaults are FlashAlg64's.
  TwAlgorithm& root = alg;
  EXPECT_EQ(expect_error([&] { root.PowerUp(); }).line, 27);
}

// Without ProgApiPtrSet there is no host to raise through: the error goes to the debug text and
// the method returns. Methods that give a number answer 0, those that give a result answer
// ALG_RESULT_ERROR.
TEST_F(ClassTree, WithoutAHostTheDefaultsReturnTheirValues) {
  FlashAlg flash(&parms, nullptr, nullptr);
  ose::sim::debug_clear();
  EXPECT_EQ(flash.IDCheck(), 0u);
  EXPECT_EQ(flash.BlankCheck(), ALG_RESULT_ERROR);
  EXPECT_EQ(flash.EraseBlock(3), 0u);
  // The three calls in order. These errors have an empty text, so the line ends after the number,
  // without the colon and message seen in the arena's errors.
  EXPECT_EQ(ose::sim::debug_text(),
            "Error at include/FlashAlg.h line 40\nError at include/FlashAlg.h line 47\n"
            "Error at include/FlashAlg.h line 90\n");
  DefaultAlg64 alg(&parms, AlgorithmTypes::ALGO_TYPE_FLASH64);
  ImagePageInfo window{};
  EXPECT_EQ(alg.Program(window), ALG_RESULT_ERROR);
  EXPECT_EQ(alg.ReadSecProt(), ALG_RESULT_ERROR);
  EXPECT_EQ(alg.Op3(nullptr, 0), 0u);
}

// ---- the root

TEST_F(ClassTree, RootSwitchesTheSuppliesWhileFlashAlgRaises33) {
  TwAlgorithm root(&parms, nullptr);
  root.ProgApiPtrSet(&host());
  root.PowerUp();
  root.PowerDown();
  const std::vector<std::pair<std::string, std::vector<u32>>> expected = {
      {"Supply1Set", {190, 1}}, {"Supply2Set", {800, 1}}, {"Supply3Set", {175, 1}},
      {"Supply1Set", {0, 1}},   {"Supply2Set", {0, 1}},   {"Supply3Set", {0, 1}}};
  std::vector<std::pair<std::string, std::vector<u32>>> got;
  for (const host::PinRecord& r : host().pin_log()) got.emplace_back(r.call, r.args);
  EXPECT_EQ(got, expected);

  // The same parameters and host as above, but FlashAlg replaces PowerUp with the not-supported
  // default.
  FlashAlg flash(&parms, nullptr, nullptr);
  flash.ProgApiPtrSet(&host());
  const HostError e = expect_error([&] { flash.PowerUp(); });
  EXPECT_EQ(e.code, 33u);
  EXPECT_EQ(e.line, 28);
}

TEST_F(ClassTree, ConstructionKindsAndRegistrationByApiType) {
  TwAlgorithm root(&parms, nullptr);
  EXPECT_EQ(root.AlgoTypeGet(), 1u);
  EXPECT_EQ(root.APITypeGet(), 1u);
  EXPECT_EQ(ose::sim::debug_text(), "TwAlgorithm Constructed\n");
  // This comes before the FlashAlg part on purpose: the facade's pointer is still null here, so
  // the check shows that a host given to an object of API type 1 does not reach it.
  root.ProgApiPtrSet(&host());
  EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr) << "API type 1 is not registered with the facade";
  EXPECT_FALSE(LM_Phapi::m_initialized);

  FlashAlg flash(&parms, nullptr, nullptr);
  EXPECT_EQ(flash.AlgoTypeGet(), 2u);
  EXPECT_EQ(flash.APITypeGet(), 2u);
  EXPECT_EQ(flash.GetNumSectors(), 1024u);
  EXPECT_EQ(flash.GetDevParms(), &parms);
  // API type 2 does register, and from here on the facade holds the bench's host.
  flash.ProgApiPtrSet(&host());
  EXPECT_EQ(LM_Phapi::m_flashapi_p, &host());
  EXPECT_TRUE(LM_Phapi::m_initialized);

  // The kind and the API type are separate arguments: kind 6 is stored next to API type 2.
  TwAlgorithm typed(&parms, nullptr, AlgorithmTypes::ALGO_TYPE_6, PROG_API_FLASH);
  EXPECT_EQ(typed.AlgoTypeGet(), 6u);
  EXPECT_EQ(typed.APITypeGet(), 2u);
}

TEST_F(ClassTree, InitializeKeepsTheHostsAddresses) {
  DefaultAlg64 alg(&parms, AlgorithmTypes::ALGO_TYPE_FLASH64);
  // Must return without touching the values; the 0 below shows that they are still as constructed.
  alg.Initialize();  // no host: nothing
  EXPECT_EQ(alg.HostValue(0), 0u);
  alg.ProgApiPtrSet(&host());
  // Drops the text written so far, so the comparison at the end covers the second Initialize
  // alone.
  ose::sim::debug_clear();
  alg.Initialize();
  // Three pairs of device base and gang data address come first, then the gang compare address and
  // the compare mask.
  const u32 expected[8] = {fpga_map::DEV_BASE, fpga_map::GANG_DATA, fpga_map::DEV_BASE, fpga_map::GANG_DATA,
                           fpga_map::DEV_BASE, fpga_map::GANG_DATA, fpga_map::GANG_CMP, fpga_map::CMP_MASK};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(alg.HostValue(i), expected[i]) << "host value " << i;
  EXPECT_EQ(ose::sim::debug_text(), "TwAlgorithm Initialized\n");
}

TEST_F(ClassTree, IsSupportedAnswersImagePagingOnly) {
  DefaultAlg64 alg(&parms, AlgorithmTypes::ALGO_TYPE_FLASH64);
  int dummy = 0;
  // Points at something real beforehand, so a null afterwards proves that the call wrote to it.
  void* out = &dummy;
  EXPECT_EQ(alg.IsSupported(AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING, &out), 1u);
  EXPECT_EQ(out, nullptr);
  // The output pointer may be null; the answer is still given.
  EXPECT_EQ(alg.IsSupported(AlgorithmTypes::ALG_SUPPORT_HL_MODE, nullptr), 0u);
  // Set again because the first call cleared it. The output becomes null for an unsupported
  // feature just as for a supported one.
  out = &dummy;
  EXPECT_EQ(alg.IsSupported(AlgorithmTypes::ALG_SUPPORT_HL_MODE, &out), 0u);
  EXPECT_EQ(out, nullptr);
}

// ---- destruction

TEST_F(ClassTree, ArenaObjectIsDestroyedInPlaceAndItsBlockGivenBack) {
  void* block = LM_Phapi::AlignedBufGet(sizeof(DefaultAlg64));
  // Placement new into an arena block, with the flag in the kind word that sends AlgorithmDestruct
  // down the arena path. An ordinary delete would hand the heap memory that it never gave out.
  auto* alg = new (block) DefaultAlg64(&parms, AlgorithmTypes::ALGO_TYPE_FLASH64 | AlgorithmTypes::ALGO_TYPE_ARENA_FLAG);
  TwAlgorithm* view = alg;
  EXPECT_NE(static_cast<void*>(view), block) << "the host's view is not the complete object";
  ose::sim::debug_clear();
  TwAlgorithm::AlgorithmDestruct(view);
  EXPECT_EQ(DefaultAlg64::destroyed, 1);
  EXPECT_EQ(ose::sim::debug_text(), "TwAlg Destruct: manual delete from LM_Phapi buffer\n");
  // The destructor has run and the block is free again; the next request gets the same address.
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
  EXPECT_EQ(LM_Phapi::AlignedBufGet(8), block);
}

TEST_F(ClassTree, HeapObjectsOfKinds5And6AreDeleted) {
  // Covers kinds 3, 4, 5, 6, 8 and 9, all without the arena flag. The counter is reset for each,
  // so a second destruction would show as 2.
  for (u32 kind : {5u, 6u, 8u, 9u, 3u, 4u}) {
    DefaultAlg64::destroyed = 0;
    TwAlgorithm::AlgorithmDestruct(new DefaultAlg64(&parms, kind));  // ASan reports a leak if not deleted
    EXPECT_EQ(DefaultAlg64::destroyed, 1) << "kind " << kind;
  }
}

TEST_F(ClassTree, OtherKindsAndNullAreLeftAlone) {
  TwAlgorithm::AlgorithmDestruct(nullptr);
  FlashAlg flash(&parms, nullptr, nullptr);
  TwAlgorithm::AlgorithmDestruct(&flash);  // kind 2: nothing (it lives on the stack)
  // Kind 7 is left alone like kind 2. Both objects live on the stack, so deleting them would be an
  // invalid free.
  DefaultAlg64 seven(&parms, 7);
  TwAlgorithm::AlgorithmDestruct(&seven);
  // Read while seven is still in scope; its normal destruction at the end of the test would make
  // the count 1.
  EXPECT_EQ(DefaultAlg64::destroyed, 0);
}

}  // namespace
