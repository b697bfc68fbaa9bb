// BadBlockMgr: the scheme registry. Each scheme file registers its query
// function from its static initialiser; the engine finds the job's scheme by
// the id in "Bad block handling type" and constructs it in the arena.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bbm/BadBlockMgr.h"
#include "frame/LM_Phapi.h"
#include "ose.h"

// Constant-initialised: zero before any initialiser of any file runs, so
// registration does not depend on the order of the files' initialisers.
constinit BadBlockMgr::BB_QUERY_FN BadBlockMgr::BBQ_Ptrs[BadBlockMgr::BBQ_MAX_ENTRIES] = {};
constinit int BadBlockMgr::iNumBBQEntries = 0;
constinit char BadBlockMgr::m_BBTypeFeatureName[100] = "Bad block handling type";

namespace {

static_assert(sizeof(BadBlockMgr::BB_CTOR_FN) == sizeof(void*),
              "the query slot carries a function pointer");

// Raises a registry error through the host; does not return.
[[noreturn]] void RegistryError(FlashProgAPI* api, u32 code, u16 line, const char* text) {
  if (api) api->ExceptionThrow(code, line, BadBlockMgr::SOURCE_FILE, text);
  LM_Phapi::ExceptionThrow(code, line, BadBlockMgr::SOURCE_FILE, text);
  std::abort();
}

int SlotToId(void* slot) { return static_cast<int>(reinterpret_cast<std::intptr_t>(slot)); }

BadBlockMgr::BB_CTOR_FN SlotToCtor(void* slot) {
  BadBlockMgr::BB_CTOR_FN ctor;
  std::memcpy(&ctor, &slot, sizeof ctor);
  return ctor;
}

}  // namespace

namespace bbm_detail {

bool AnswerQuery(BadBlockMgr::BB_SUPPORT_QUERY_E what, void** out, const char* name, int id,
                 const char* file, BadBlockMgr::BB_CTOR_FN ctor) {
  switch (what) {
    case BadBlockMgr::BB_QUERY_NAME:
      *out = const_cast<char*>(name);
      return true;
    case BadBlockMgr::BB_QUERY_ID:
      *out = reinterpret_cast<void*>(static_cast<std::intptr_t>(id));
      return true;
    case BadBlockMgr::BB_QUERY_FILE:
      *out = const_cast<char*>(file);
      return true;
    case BadBlockMgr::BB_QUERY_CTOR:
      std::memcpy(out, &ctor, sizeof ctor);
      return true;
  }
  return false;
}

}  // namespace bbm_detail

int BadBlockMgr::AddBBScheme(BB_QUERY_FN query) {
  if (iNumBBQEntries >= BBQ_MAX_ENTRIES) {
    dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
    return -1;
  }
  BBQ_Ptrs[iNumBBQEntries] = query;
  return ++iNumBBQEntries;
}

int BadBlockMgr::GetAllBBSchemes() {
  constexpr std::size_t kBufLen = 2048;
  constexpr std::size_t kFlushAt = 1024;
  std::string buf = "Registered Bad Blocking schemes are:\n";
  for (int i = 0; i < iNumBBQEntries; ++i) {
    BB_QUERY_FN q = BBQ_Ptrs[i];
    if (!q) {
      RegistryError(LM_Phapi::m_flashapi_p, ERR_ASSERT, __LINE__, "assert failed: fpQuery!=NULL");
    }
    void* slots[4] = {};
    bool ok = true;
    for (int what = BB_QUERY_NAME; what <= BB_QUERY_CTOR && ok; ++what) {
      ok = q(static_cast<BB_SUPPORT_QUERY_E>(what), &slots[what]);
    }
    if (ok) {
      char line[kBufLen];
      const char* name = static_cast<const char*>(slots[BB_QUERY_NAME]);
      const char* file = static_cast<const char*>(slots[BB_QUERY_FILE]);
      std::snprintf(line, sizeof line, "    %-30s\tID=0x%2X  FileName=%-20s\n", name ? name : "",
                    static_cast<unsigned>(SlotToId(slots[BB_QUERY_ID])), file ? file : "");
      buf += line;
    } else {
      buf += "Error querying BadBlocking Scheme\n";
    }
    if (buf.size() >= kFlushAt) {
      dbgprintf("%s", buf.c_str());
      buf.clear();
    }
  }
  if (!buf.empty()) dbgprintf("%s", buf.c_str());
  return iNumBBQEntries;
}

int BadBlockMgr::GetBBSchemeCallBack(int id, BB_QUERY_FN* out) {
  for (int i = 0; i < iNumBBQEntries; ++i) {
    BB_QUERY_FN q = BBQ_Ptrs[i];
    void* slot = nullptr;
    if (q && q(BB_QUERY_ID, &slot) && SlotToId(slot) == id) {
      *out = q;
      return 1;
    }
  }
  *out = nullptr;
  return 0;
}

int BadBlockMgr::BBSchemeGetName(BB_QUERY_FN q, const char** name) {
  *name = nullptr;
  void* slot = nullptr;
  const bool ok = q(BB_QUERY_NAME, &slot);
  *name = static_cast<const char*>(slot);
  if (!*name) return 0;
  return ok ? 1 : 0;
}

int BadBlockMgr::BBSchemeContruct(BB_QUERY_FN q, BB_SCHEME_PARAMS* params, BadBlockMgr** out) {
  void* slot = nullptr;
  if (!q(BB_QUERY_CTOR, &slot)) return 0;
  BB_CTOR_FN ctor = SlotToCtor(slot);
  if (!ctor) return 0;
  *out = ctor(params);
  return 1;
}

BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, const char* name) {
  FlashProgAPI* api = params ? params->FlashApi : nullptr;
  char feature[sizeof m_BBTypeFeatureName];
  std::memcpy(feature, m_BBTypeFeatureName, sizeof feature);
  if (name) {
    std::strncpy(feature, name, sizeof feature - 1);
    feature[sizeof feature - 1] = '\0';
  }

  u32 id = 0;
  if (!api || !api->SFValueGet(feature, &id)) {
    std::string text = "Missing parameter: ";
    text += feature;
    RegistryError(api, ERR_CONFIG, __LINE__, text.c_str());
  }

  BB_QUERY_FN query = nullptr;
  for (int i = 0; i < iNumBBQEntries && !query; ++i) {
    void* slot = nullptr;
    if (BBQ_Ptrs[i] && BBQ_Ptrs[i](BB_QUERY_ID, &slot) &&
        static_cast<u32>(SlotToId(slot)) == id) {
      query = BBQ_Ptrs[i];
    }
  }
  if (!query) {
    char text[160];
    std::snprintf(text, sizeof text, "Unsupported %s ID=0x%2X", feature, static_cast<unsigned>(id));
    RegistryError(api, ERR_CONFIG, __LINE__, text);
  }

  void* slot = nullptr;
  if (!query(BB_QUERY_NAME, &slot) || !slot) {
    RegistryError(api, ERR_CONFIG, __LINE__, ErrMsgQueryBBScheme);
  }
  std::string announce = "Bad blocking scheme = ";
  announce += static_cast<const char*>(slot);
  api->EvtLogPost(announce.c_str());

  slot = nullptr;
  if (!query(BB_QUERY_CTOR, &slot) || !SlotToCtor(slot)) {
    RegistryError(api, ERR_CONFIG, __LINE__, ErrMsgConBBScheme);
  }
  return SlotToCtor(slot)(params);
}
