#pragma once
// An atlas loader for the tests: it counts the requests and loads nothing.
#include "world/MiniMapAtlas.h"

class CMiniMapAtlasLoaderStandIn : public IMiniMapAtlasLoader {
 public:
  bool LoadAtlas() override {
    ++m_requests;
    return true;
  }
  int GetRequestCount() const { return m_requests; }
  void Reset() { m_requests = 0; }

 private:
  int m_requests = 0;
};

// A process-wide one, for the tests that install it.
inline CMiniMapAtlasLoaderStandIn& GetMiniMapAtlasLoaderStandIn() {
  static CMiniMapAtlasLoaderStandIn standIn;
  return standIn;
}
