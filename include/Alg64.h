// Holder of the sector groups and 64-bit parameters of a device.
#pragma once

#include "DevParms.h"

class Alg64 {
 public:
  Alg64(DEVSECTORGROUPS* groups, DEVPARMS_64* parms64) : m_pDevSectorGroups(groups), m_pDevParms64(parms64) {}
  virtual DEVSECTORGROUPS* GetDevSectorGroups() { return m_pDevSectorGroups; }
  virtual DEVPARMS_64* GetDevParms64() { return m_pDevParms64; }
  virtual ~Alg64() = default;

 protected:
  DEVSECTORGROUPS* m_pDevSectorGroups;
  DEVPARMS_64* m_pDevParms64;
};
