// The page address read from the container moniker: the name the platform
// allocated for it is freed on every way out, also when copying it runs out
// of memory. The task allocator is watched through the platform's malloc
// spy; the test program's allocator fails after a budget.
#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <oleidl.h>
#include <urlmon.h>

#include <new>
#include <string>

#include "allocation_budget.h"
#include "control/page_placement.h"

namespace {

using testing_support::AllocationBudget;

constexpr int kMaxBudget = 50;
constexpr int kMostWatched = 256;
// Long enough that no string keeps it inside itself.
const wchar_t kAddress[] = L"https://play.quendalor.example/launch/index.html?from=the-portal";

// Notes each task-allocator block made while watching and crosses it out
// when freed; allocates nothing itself.
class Spy : public IMallocSpy {
 public:
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IMallocSpy)) return E_NOINTERFACE;
    *out = static_cast<IMallocSpy*>(this);
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD_(SIZE_T, PreAlloc)(SIZE_T size) override { return size; }
  STDMETHOD_(void*, PostAlloc)(void* block) override {
    note(block);
    return block;
  }
  STDMETHOD_(void*, PreFree)(void* block, BOOL) override {
    cross_out(block);
    return block;
  }
  STDMETHOD_(void, PostFree)(BOOL) override {}
  STDMETHOD_(SIZE_T, PreRealloc)(void* block, SIZE_T size, void** actual, BOOL) override {
    cross_out(block);
    *actual = block;
    return size;
  }
  STDMETHOD_(void*, PostRealloc)(void* block, BOOL) override {
    note(block);
    return block;
  }
  STDMETHOD_(void*, PreGetSize)(void* block, BOOL) override { return block; }
  STDMETHOD_(SIZE_T, PostGetSize)(SIZE_T size, BOOL) override { return size; }
  STDMETHOD_(void*, PreDidAlloc)(void* block, BOOL) override { return block; }
  STDMETHOD_(int, PostDidAlloc)(void*, BOOL, int answer) override { return answer; }
  STDMETHOD_(void, PreHeapMinimize)() override {}
  STDMETHOD_(void, PostHeapMinimize)() override {}

  bool watching = false;
  int outstanding() const {
    int count = 0;
    for (void* block : blocks_) count += block != nullptr ? 1 : 0;
    return count;
  }
  int made = 0;

 private:
  void note(void* block) {
    if (!watching || block == nullptr) return;
    ++made;
    for (void*& slot : blocks_) {
      if (slot == nullptr) {
        slot = block;
        return;
      }
    }
  }
  void cross_out(void* block) {
    for (void*& slot : blocks_) {
      if (slot == block) slot = nullptr;
    }
  }
  void* blocks_[kMostWatched] = {};
};

// A client site whose container moniker names kAddress.
class MonikerSite : public IOleClientSite {
 public:
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IOleClientSite)) return E_NOINTERFACE;
    *out = static_cast<IOleClientSite*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
  STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }
  STDMETHOD(SaveObject)() override { return E_NOTIMPL; }
  STDMETHOD(GetMoniker)(DWORD, DWORD which, IMoniker** out) override {
    *out = nullptr;
    if (which != OLEWHICHMK_CONTAINER) return E_FAIL;
    return CreateURLMonikerEx(nullptr, kAddress, out, URL_MK_UNIFORM);
  }
  STDMETHOD(GetContainer)(IOleContainer** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD(ShowObject)() override { return S_OK; }
  STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
  STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }
  LONG refs = 0;
};

TEST(PagePlacement, TheMonikersNameIsFreedOnEveryWayOut) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  MonikerSite site;
  // The platform's first use of the moniker machinery settles here.
  ASSERT_EQ(placement_of(&site, true).address, kAddress);

  Spy spy;
  ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
  bool succeeded = false;
  int failed_copies = 0;
  for (int budget = 0; budget < kMaxBudget && !succeeded; ++budget) {
    spy.watching = true;
    try {
      AllocationBudget limit(budget);
      succeeded = placement_of(&site, true).address == kAddress;
    } catch (const std::bad_alloc&) {
      ++failed_copies;
    }
    spy.watching = false;
    EXPECT_EQ(spy.outstanding(), 0) << "with " << budget << " allocations";
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failed_copies, 0) << "no run ran out of memory";
  EXPECT_GT(spy.made, 0) << "the spy saw no name allocated";
  EXPECT_EQ(site.refs, 0);
  CoRevokeMallocSpy();
  CoUninitialize();
}

}  // namespace
