// Exhausted memory inside the control: every operation and creator answers
// E_OUTOFMEMORY, leaves no object behind and no lock taken. The test
// program's allocator is made to fail after a budget of allocations, and
// each operation is run with every budget until it succeeds.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "allocation_budget.h"
#include "control/tessavo_ctrl.h"
#include "unit_module.h"

namespace {

using testing_support::AllocationBudget;

constexpr int kMaxBudget = 200;

// Runs `operation` with 0, 1, 2, ... allocations allowed. Every failure must
// be E_OUTOFMEMORY and pass `check`; returns the number of failed runs.
int Sweep(const std::function<HRESULT()>& operation, const std::function<void()>& check) {
  for (int budget = 0; budget < kMaxBudget; ++budget) {
    HRESULT hr;
    {
      AllocationBudget limit(budget);
      hr = operation();
    }
    if (hr == S_OK) return budget;
    EXPECT_EQ(hr, E_OUTOFMEMORY) << "with " << budget << " allocations";
    check();
    if (hr != E_OUTOFMEMORY) return budget;
  }
  ADD_FAILURE() << "never succeeded";
  return kMaxBudget;
}

TEST(OutOfMemory, CreationFailsCleanlyAtEveryAllocation) {
  struct Case {
    const char* what;
    bool aggregated;
  };
  // Creation never calls the outer object; only its address is kept.
  struct UntouchedOuter : IUnknown {
    STDMETHOD(QueryInterface)(REFIID, void**) override {
      ADD_FAILURE();
      return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override {
      ADD_FAILURE();
      return 1;
    }
    STDMETHOD_(ULONG, Release)() override {
      ADD_FAILURE();
      return 1;
    }
  } outerless;
  for (const Case c : {Case{"plain", false}, Case{"aggregated", true}}) {
    void* out = nullptr;
    const int failures = Sweep(
        [&] {
          return c.aggregated ? CTessavoCtrl::CreateControlInstance(&outerless, IID_IUnknown, &out)
                              : CTessavoCtrl::CreateControlInstance(nullptr, IID_ITessavoCtrl, &out);
        },
        [&] {
          EXPECT_EQ(out, nullptr) << c.what;
          EXPECT_EQ(unitModule.GetLockCount(), 0) << c.what;
        });
    EXPECT_GT(failures, 0) << c.what << ": construction allocates, so some runs must fail";
    ASSERT_NE(out, nullptr) << c.what;
    EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u) << c.what;
    EXPECT_EQ(unitModule.GetLockCount(), 0) << c.what;
  }
}

TEST(OutOfMemory, ACreationAndItsFirstReadNeedNoMoreThanTheObject) {
  // The new object has no sink to announce a version to, and the launcher
  // core's starting texts are constants until something replaces them.
  ITessavoCtrl* control = nullptr;
  BSTR mode = nullptr;
  HRESULT created = E_FAIL, read = E_FAIL;
  {
    AllocationBudget only_the_object(1);
    created = CTessavoCtrl::CreateControlInstance(nullptr, IID_ITessavoCtrl, reinterpret_cast<void**>(&control));
    if (created == S_OK) read = control->get_argMode(&mode);
  }
  EXPECT_EQ(created, S_OK);
  EXPECT_EQ(read, S_OK);
  EXPECT_NE(mode, nullptr);
  EXPECT_EQ(SysStringLen(mode), 0u);
  SysFreeString(mode);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->Release(), 0u);
  EXPECT_EQ(unitModule.GetLockCount(), 0);
}

class OutOfMemoryControl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CTessavoCtrl::CreateControlInstance(nullptr, IID_ITessavoCtrl, reinterpret_cast<void**>(&control_)),
              S_OK);
  }
  void TearDown() override {
    EXPECT_EQ(control_->Release(), 0u);
    EXPECT_EQ(unitModule.GetLockCount(), 0);
  }
  std::wstring ArgMode() {
    BSTR text = nullptr;
    EXPECT_EQ(control_->get_argMode(&text), S_OK);
    std::wstring result = text == nullptr ? L"<null>" : text;
    SysFreeString(text);
    return result;
  }
  ITessavoCtrl* control_ = nullptr;
};

TEST_F(OutOfMemoryControl, PropertyPutKeepsTheOldTextWhenMemoryRunsOut) {
  BSTR old_text = SysAllocString(L"an old mode, long enough to live on the heap");
  BSTR new_text = SysAllocString(L"a new mode, also long enough to live on the heap");
  ASSERT_EQ(control_->put_argMode(old_text), S_OK);
  const int failures = Sweep([&] { return control_->put_argMode(new_text); },
                             [&] { EXPECT_EQ(ArgMode(), old_text); });
  EXPECT_GT(failures, 0);
  EXPECT_EQ(ArgMode(), new_text);
  SysFreeString(old_text);
  SysFreeString(new_text);
}

TEST_F(OutOfMemoryControl, MethodsAnswerOutOfMemoryWithEmptyResults) {
  BSTR name = SysAllocString(L"some\\file\\name\\long\\enough.txt");
  LONG value = -7;
  EXPECT_GT(Sweep([&] { return control_->FileExist(name, &value); }, [&] { EXPECT_EQ(value, 0); }), 0);
  EXPECT_GT(Sweep([&] { return control_->Init(name, &value); }, [&] { EXPECT_EQ(value, 0); }), 0);
  BSTR version = nullptr;
  EXPECT_GT(Sweep([&] { return control_->GetVersion(name, &version); }, [&] { EXPECT_EQ(version, nullptr); }), 0);
  SysFreeString(version);
  SysFreeString(name);
}

}  // namespace
