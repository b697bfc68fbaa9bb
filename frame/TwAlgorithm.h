// Root of the algorithm class tree: the view of the algorithm object that the
// host holds (the pointer answered to signal 3).
#pragma once

#include "AlgorithmTypes.h"
#include "DevParms.h"
#include "FlashProgAPI.h"
#include "lmtypes.h"

class TwAlgorithm : public AlgorithmTypes {
 public:
  // Kind 1, API type 1.
  TwAlgorithm(DEVPARMS* parms, DEVPINS* pins);
  TwAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E kind, PROG_API_TYPE_E api_type);

  // Keeps the host services object; an object of API type 2 also registers
  // it with the facade (which then initialises itself).
  virtual void ProgApiPtrSet(ProgAPI* api);
  // Reads and keeps the host's device window and register addresses; does
  // nothing without a host services object.
  virtual void Initialize();
  virtual DEVPARMS* GetDevParms();
  virtual DEVPINS* GetDevPins();
  // The whole type word, arena flag included.
  virtual u32 AlgoTypeGet();
  virtual u32 APITypeGet();
  // Switch the three supplies of the device parameters on, or off.
  virtual void PowerUp();
  virtual void PowerDown();

  // Destroys an algorithm object by its kind; null and unknown kinds are left
  // alone. An arena object is destroyed in place and its block given back.
  static void AlgorithmDestruct(TwAlgorithm* a);

 protected:
  ProgAPI* m_pProgAPI = nullptr;  // constructors leave it alone
  DEVPARMS* m_pDevParms;
  DEVPINS* m_pDevPins;
  u32 m_AlgoType;
  u32 m_APIType;
  // Device window, gang data, the same pair twice more, gang compare and
  // compare-mask register addresses; kept, not read further.
  u32 m_HostValues[8];
};
