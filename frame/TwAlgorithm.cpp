// The algorithm class tree: root construction, host registration, supplies,
// destruction by kind and the not-supported path of the flash bases.
#include "frame/TwAlgorithm.h"

#include "Alg64.h"
#include "AlgImagePaging.h"
#include "FlashAlg.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

TwAlgorithm::TwAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : TwAlgorithm(parms, pins, ALGO_TYPE_DEFAULT, PROG_API_DEFAULT) {}

TwAlgorithm::TwAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E kind, PROG_API_TYPE_E api_type)
    : m_pDevParms(parms), m_pDevPins(pins), m_AlgoType(kind), m_APIType(api_type), m_HostValues{} {
  dbgprintf("TwAlgorithm Constructed\n");
}

void TwAlgorithm::ProgApiPtrSet(ProgAPI* api) {
  m_pProgAPI = api;
  if (APITypeGet() == PROG_API_FLASH) LM_Phapi::LMRegisterAPI(api);
}

void TwAlgorithm::Initialize() {
  if (!m_pProgAPI) return;
  const u32 dev = m_pProgAPI->DevBaseAddrGet();
  const u32 gang = m_pProgAPI->GangSktBaseAddrGet();
  const u32 cmp = m_pProgAPI->GangCmpAddrGet();
  const u32 mask = m_pProgAPI->CmpMaskAddrGet();
  const u32 values[8] = {dev, gang, dev, gang, dev, gang, cmp, mask};
  for (int i = 0; i < 8; ++i) m_HostValues[i] = values[i];
  dbgprintf("TwAlgorithm Initialized\n");
}

DEVPARMS* TwAlgorithm::GetDevParms() { return m_pDevParms; }
DEVPINS* TwAlgorithm::GetDevPins() { return m_pDevPins; }
u32 TwAlgorithm::AlgoTypeGet() { return m_AlgoType; }
u32 TwAlgorithm::APITypeGet() { return m_APIType; }

void TwAlgorithm::PowerUp() {
  if (!m_pProgAPI || !m_pDevParms) return;
  m_pProgAPI->Supply1Set(m_pDevParms->Supply1, 1);
  m_pProgAPI->Supply2Set(m_pDevParms->Supply2, 1);
  m_pProgAPI->Supply3Set(m_pDevParms->Supply3, 1);
}

void TwAlgorithm::PowerDown() {
  if (!m_pProgAPI) return;
  m_pProgAPI->Supply1Set(0, 1);
  m_pProgAPI->Supply2Set(0, 1);
  m_pProgAPI->Supply3Set(0, 1);
}

namespace {

// The root has no virtual destructor: the complete object is reached through
// whichever of its views has one.
struct DestructibleView {
  void* complete;
  AlgImagePaging* paging;
  Alg64* alg64;
  explicit operator bool() const { return paging || alg64; }
  void destroy_in_place() const {
    if (paging) paging->~AlgImagePaging();
    else alg64->~Alg64();
  }
  void destroy_and_free() const {
    if (paging) delete paging;
    else delete alg64;
  }
};

DestructibleView view_of(TwAlgorithm* a) {
  return {dynamic_cast<void*>(a), dynamic_cast<AlgImagePaging*>(a), dynamic_cast<Alg64*>(a)};
}

}  // namespace

void TwAlgorithm::AlgorithmDestruct(TwAlgorithm* a) {
  if (!a) return;
  const u32 kind = a->AlgoTypeGet();
  const DestructibleView view = view_of(a);
  switch (kind) {
    case ALGO_TYPE_3:
    case ALGO_TYPE_4:
    case ALGO_TYPE_6:
      if (view) view.destroy_and_free();
      break;
    case ALGO_TYPE_FLASH64:
    case ALGO_TYPE_8:
    case ALGO_TYPE_9:
      if (!view) break;
      // The stored type word, not the kind answered above, says where it lives.
      if (a->m_AlgoType & ALGO_TYPE_ARENA_FLAG) {
        dbgprintf("TwAlg Destruct: manual delete from LM_Phapi buffer\n");
        view.destroy_in_place();
        LM_Phapi::AlignedBufFree(view.complete);
      } else {
        view.destroy_and_free();
      }
      break;
    default:
      break;
  }
}

void FlashAlg::ProgApiPtrSet(ProgAPI* api) {
  m_pFlashProgAPI = api;
  TwAlgorithm::ProgApiPtrSet(api);
}

void FlashAlg::NotSupported(u16 line, const char* file) const {
  if (m_pFlashProgAPI) m_pFlashProgAPI->ExceptionThrow(ERR_NOT_SUPPORTED, line, file, nullptr);
  LM_Phapi::ExceptionThrow(ERR_NOT_SUPPORTED, line, file, nullptr);
}
