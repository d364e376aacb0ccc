// The shared type-information holder below the library's exports: which
// road a name lookup takes (the name cache or the platform's lookup), what
// the cache holds, loading once under dataLock, and emptying at unload.
// Objects are built in the test program against a module object of the
// test's own; a counting ITypeInfo around the platform's shows the calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "allocation_budget.h"
#include "control/tessavo_ctrl.h"
#include "counting_type_info.h"
#include "script_host.h"
#include "server_host.h"
#include "type_library_registration.h"

namespace {

using dispatch_test::CountingTypeInfo;
using host::Ref;
using Control = CHeapObject<CTessavoCtrl>;

constexpr LCID kNeutral = 0;  // the locale the library is built and registered with

// This is the static holder that the control class itself uses, so lookups made through a control
// land here.
CTypeInfoHolder& SharedHolder() { return CTessavoCtrl::tih; }

// The names are taken by value so that their data() can be handed out as LPOLESTR. The ids are
// prefilled with DISPID_UNKNOWN, so any id the call leaves unset stays visible.
HRESULT Lookup(IDispatch* object, std::vector<std::wstring> names, std::vector<DISPID>& ids) {
  std::vector<LPOLESTR> pointers;
  for (std::wstring& n : names) pointers.push_back(n.data());
  ids.assign(names.size(), DISPID_UNKNOWN);
  return object->GetIDsOfNames(IID_NULL, pointers.data(), static_cast<UINT>(pointers.size()), 0, ids.data());
}

// This lookup goes straight to the holder with locale 0, bypassing any object.
HRESULT Lookup(CTypeInfoHolder& holder, std::wstring name, DISPID* id) {
  LPOLESTR names[] = {name.data()};
  return holder.GetIDsOfNames(names, 1, 0, id);
}

// Counts the nodes in the module's term list that would release this holder. A result of 0 means
// the holder is not registered for unload. A result of 1 means it is registered once, and more
// means duplicate registrations.
size_t TermNodesFor(const CModuleBase& module, const CTypeInfoHolder& holder) {
  size_t count = 0;
  for (const TermNode* node = module.termList; node != nullptr; node = node->next) {
    if (node->function == &CTypeInfoHolder::ReleaseTypeInfo &&
        node->argument == reinterpret_cast<DWORD_PTR>(&holder)) {
      ++count;
    }
  }
  return count;
}

class TypeInfoHolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // The test needs to own the registration, so it refuses to run over one that is already
    // present.
    ASSERT_FALSE(dispatch_test::type_library_keys_present()) << "the prefix already holds the type library";
    ASSERT_EQ(registration_.Register(), S_OK);
    module_.emplace();
  }

  void TearDown() override {
    // Every object must be gone before Term runs the term functions.
    EXPECT_EQ(module_->GetLockCount(), 0) << "an object was left alive";
    module_->Term();
    // Holders a test filled by hand have no term function.
    CTypeInfoHolder::ReleaseTypeInfo(reinterpret_cast<DWORD_PTR>(&holder_));
    // The shared holder is static and outlives each test, so it is emptied here. Wrap relies on
    // the next test finding it empty.
    CTypeInfoHolder::ReleaseTypeInfo(reinterpret_cast<DWORD_PTR>(&SharedHolder()));
    module_.reset();
    // The global is cleared once the module object it may point to is destroyed.
    g_module = nullptr;
    registration_.Unregister();
    EXPECT_FALSE(dispatch_test::type_library_keys_present()) << "the type library's keys were left behind";
    CoUninitialize();
  }

  // Puts a counting wrapper around the platform's type information into
  // `holder`, which holds nothing yet; the cache is built through it.
  void Wrap(CTypeInfoHolder& holder, Ref<CountingTypeInfo>& counting) {
    Ref<ITypeLib> library;
    ASSERT_EQ(LoadRegTypeLib(LIBID_Tessavo1Lib, 1, 0, kNeutral, library.put()), S_OK);
    Ref<ITypeInfo> real;
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_ITessavoCtrl, real.put()), S_OK);
    // Requiring an empty holder keeps the wrapper from replacing loaded information and leaking
    // it.
    ASSERT_EQ(holder.type_info.load(), nullptr);
    auto* wrapper = new CountingTypeInfo(real.get());
    // The holder takes the reference from construction, and the AddRef below gives `counting` a
    // second reference. put() takes that reference without adding one.
    holder.type_info.store(wrapper);  // the wrapper's first reference
    wrapper->AddRef();
    *counting.put() = wrapper;
  }

  void NewControl(Ref<IDispatch>& control) {
    Control* object = nullptr;
    // The object has no reference until QueryInterface hands one to `control`.
    ASSERT_EQ(Control::CreateInstance(&object), S_OK);
    ASSERT_EQ(object->QueryInterface(IID_IDispatch, control.put_void()), S_OK);
  }

  dispatch_test::TypeLibraryRegistration registration_;
  std::optional<CModuleBase> module_;
  // This holder is separate from the control's, so a test can load, fail or fill it without
  // touching the shared one.
  CTypeInfoHolder holder_{&IID_ITessavoCtrl, &LIBID_Tessavo1Lib, 1, 0, {nullptr}, {nullptr}, 0};
};

TEST_F(TypeInfoHolder, OnlyASingleExactlySpelledNameIsAnsweredFromTheCache) {
  Ref<CountingTypeInfo> counting;
  ASSERT_NO_FATAL_FAILURE(Wrap(SharedHolder(), counting));
  Ref<IDispatch> control;
  ASSERT_NO_FATAL_FAILURE(NewControl(control));

  struct Case {
    std::vector<std::wstring> names;
    HRESULT hr;
    std::vector<DISPID> ids;
    bool from_cache;
  };
  // An exact single name is answered by the cache with no platform lookup. Other casing, a prefix,
  // a longer name, an empty name and any pair of names each cost exactly one platform lookup. A
  // duplicated pair comes back as the platform answers it: 7 for the first name, unknown for the
  // second, and DISP_E_UNKNOWNNAME.
  const Case cases[] = {
      {{L"Launch"}, S_OK, {7}, true},
      {{L"argMode"}, S_OK, {1}, true},
      {{L"GetVersion"}, S_OK, {5}, true},
      {{L"launch"}, S_OK, {7}, false},
      {{L"LAUNCH"}, S_OK, {7}, false},
      {{L"Lau"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}, false},
      {{L"Launch2"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}, false},
      {{L""}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}, false},
      {{L"Init", L"regPath"}, S_OK, {6, 0}, false},
      {{L"Launch", L"Launch"}, DISP_E_UNKNOWNNAME, {7, DISPID_UNKNOWN}, false},
  };
  for (const Case& c : cases) {
    const int before = counting->lookups;
    std::vector<DISPID> ids;
    // Failure messages are labelled with the first name of the case.
    EXPECT_EQ(Lookup(control.get(), c.names, ids), c.hr) << c.names[0].c_str();
    EXPECT_EQ(ids, c.ids) << c.names[0].c_str();
    EXPECT_EQ(counting->lookups - before, c.from_cache ? 0 : 1) << c.names[0].c_str();
  }
}

TEST_F(TypeInfoHolder, CacheHoldsEveryFunctionWithThePlatformsIds) {
  // The load goes straight into holder_, with no object involved.
  ASSERT_EQ(holder_.EnsureTypeInfo(0), S_OK);
  ITypeInfo* info = holder_.type_info.load();
  ASSERT_NE(info, nullptr);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  // The cache has one entry per function description, so property get and put accessors get
  // separate entries. That is why argMode appears twice below.
  EXPECT_EQ(holder_.name_count, attributes->cFuncs);
  info->ReleaseTypeAttr(attributes);

  const NameCacheEntry* cache = holder_.names.load();
  ASSERT_NE(cache, nullptr);
  std::vector<DISPID> arg_mode_ids;
  std::vector<std::wstring> named;
  for (int i = 0; i < holder_.name_count; ++i) {
    if (cache[i].name == nullptr) {
      // Wine describes the members inherited from IDispatch but cannot
      // read them back; such entries stay empty.
      EXPECT_EQ(cache[i].length, 0);
      EXPECT_EQ(cache[i].id, -1);
      continue;
    }
    const std::wstring name(cache[i].name);
    named.push_back(name);
    EXPECT_EQ(cache[i].length, static_cast<int>(name.size())) << "entry " << i;
    DISPID platform = DISPID_UNKNOWN;
    LPOLESTR names[] = {cache[i].name};
    // Each cached id must match the platform's own lookup of the same name.
    EXPECT_EQ(info->GetIDsOfNames(names, 1, &platform), S_OK);
    EXPECT_EQ(cache[i].id, platform) << name.c_str();
    if (name == L"argMode") arg_mode_ids.push_back(cache[i].id);
  }
  // Each member of the interface must appear under its exact name.
  for (const wchar_t* member : {L"argMode", L"argName", L"argument", L"FileExist", L"GetVersion", L"Init", L"Launch"}) {
    EXPECT_NE(std::find(named.begin(), named.end(), member), named.end()) << member;
  }
  EXPECT_EQ(arg_mode_ids, (std::vector<DISPID>{1, 1})) << "a get and a put accessor";
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(Lookup(holder_, L"argMode", &id), S_OK);
  EXPECT_EQ(id, 1);
}

TEST_F(TypeInfoHolder, MembersWithoutAReadableNameAreNeverACacheHit) {
  Ref<CountingTypeInfo> counting;
  ASSERT_NO_FATAL_FAILURE(Wrap(holder_, counting));
  // The wrapper reports no name for the member with id 7, so the cache must not contain Launch or
  // id 7.
  counting->unnamed = {7};
  ASSERT_EQ(holder_.EnsureTypeInfo(0), S_OK);
  const NameCacheEntry* cache = holder_.names.load();
  ASSERT_NE(cache, nullptr);
  for (int i = 0; i < holder_.name_count; ++i) {
    EXPECT_FALSE(cache[i].name != nullptr && std::wstring(cache[i].name) == L"Launch");
    EXPECT_NE(cache[i].id, 7);
  }

  DISPID id = 99;
  // A nameless entry has a null name and a length of 0, and an empty name must not match it
  // through that length.
  EXPECT_EQ(Lookup(holder_, L"", &id), DISP_E_UNKNOWNNAME) << "an empty name must not match a nameless entry";
  EXPECT_EQ(Lookup(holder_, L"Launch", &id), S_OK);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(counting->lookups, 2) << "both went to the platform";
}

// With attributes unreadable, no cache is built, yet each lookup is still answered by the
// platform. Trace: calls 1 and 2 each add one attribute read and one lookup. The third call reads
// the attributes, builds the cache and answers from it, so lookups stay at 2.
TEST_F(TypeInfoHolder, UnreadableAttributesLeaveNoCacheAndEveryCallRetries) {
  Ref<CountingTypeInfo> counting;
  ASSERT_NO_FATAL_FAILURE(Wrap(holder_, counting));
  counting->fail_attributes = true;
  DISPID id = DISPID_UNKNOWN;
  for (int call = 1; call <= 2; ++call) {
    EXPECT_EQ(Lookup(holder_, L"Launch", &id), S_OK);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(holder_.names.load(), nullptr);
    EXPECT_EQ(counting->attribute_reads, call);
    EXPECT_EQ(counting->lookups, call);
  }
  counting->fail_attributes = false;
  EXPECT_EQ(Lookup(holder_, L"Launch", &id), S_OK);
  EXPECT_NE(holder_.names.load(), nullptr);
  EXPECT_EQ(Lookup(holder_, L"Launch", &id), S_OK);
  EXPECT_EQ(counting->attribute_reads, 3) << "the cache, once built, is kept";
  EXPECT_EQ(counting->lookups, 2) << "the cache answered both calls after it was built";
}

TEST_F(TypeInfoHolder, InvokeHandsTheAutomationFaceToThePlatform) {
  Ref<CountingTypeInfo> counting;
  ASSERT_NO_FATAL_FAILURE(Wrap(SharedHolder(), counting));
  Control* object = nullptr;
  ASSERT_EQ(Control::CreateInstance(&object), S_OK);
  Ref<IDispatch> control;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch, control.put_void()), S_OK);

  // The load happens first, so the Invoke below is the wrapper's only counted invoke.
  ASSERT_EQ(SharedHolder().EnsureTypeInfo(0), S_OK);

  // A number for a text needs the platform's conversion.
  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_I4;
  V_I4(&argument) = 42;
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&argument, &put, 1, 1};
  // The interface id is not examined.
  EXPECT_EQ(control->Invoke(1, IID_ITessavoCtrl, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(counting->invokes, 1);
  EXPECT_EQ(counting->last_instance, static_cast<ITessavoCtrl*>(object));
  host::Text read;
  EXPECT_EQ(object->get_argMode(read.put()), S_OK);
  EXPECT_EQ(read.str(), L"42");
}

TEST_F(TypeInfoHolder, CallsWithTheDeclaredArgumentsReachTheMemberWithoutThePlatform) {
  Ref<CountingTypeInfo> counting;
  ASSERT_NO_FATAL_FAILURE(Wrap(SharedHolder(), counting));
  Ref<IDispatch> control;
  ASSERT_NO_FATAL_FAILURE(NewControl(control));
  using dispatch_test::CallId;
  using dispatch_test::text;
  constexpr WORD kGet = DISPATCH_PROPERTYGET, kPut = DISPATCH_PROPERTYPUT, kMethod = DISPATCH_METHOD;
  // The first call loads the name cache through the platform's road.
  EXPECT_EQ(CallId(control.get(), 1, kGet).result, L"BSTR ''");
  // Counted invokes before this point belong to the load, not to the steps below.
  const int platform_calls = counting->invokes;

  struct Step {
    DISPID member;
    WORD flags;
    std::vector<dispatch_test::Arg> args;
    const wchar_t* result;
  };
  const Step steps[] = {
      {1, kPut, {text(L"x")}, L"EMPTY"},
      {1, kGet, {}, L"BSTR 'x'"},
      {1, kGet | kMethod, {}, L"BSTR 'x'"},
      {2, kPut, {text(L"name")}, L"EMPTY"},
      {2, kGet, {}, L"BSTR 'name'"},
      {3, kPut, {text(L"-server eu1")}, L"EMPTY"},
      {3, kGet, {}, L"BSTR '-server eu1'"},
      {4, kMethod, {text(L"a..b")}, L"I4 0"},
      {5, kMethod, {text(L"")}, L"BSTR 'No Version'"},
      {5, kMethod | kGet, {text(L"")}, L"BSTR 'No Version'"},
      {6, kMethod, {text(L"a..b")}, L"I4 0"},
  };
  for (const Step& s : steps) {
    const dispatch_test::Outcome outcome = CallId(control.get(), s.member, s.flags, s.args);
    EXPECT_EQ(outcome.hr, S_OK) << s.member << " " << s.flags;
    EXPECT_EQ(outcome.result, s.result) << s.member << " " << s.flags;
  }
  EXPECT_EQ(counting->invokes, platform_calls) << "none of them went to the platform";
  // Passing a VT_I4 where text is declared sends the call to the platform's Invoke.
  EXPECT_EQ(CallId(control.get(), 4, kMethod, {dispatch_test::number(1)}).result, L"I4 0");
  EXPECT_EQ(counting->invokes, platform_calls + 1) << "a number for a text goes to the platform";
}

TEST_F(TypeInfoHolder, InsideAnAggregateInvokeGetsTheContainedObjectsFace) {
  Ref<CountingTypeInfo> counting;
  ASSERT_NO_FATAL_FAILURE(Wrap(SharedHolder(), counting));
  host::Outer outer;
  CAggregatedObject<CTessavoCtrl>* aggregate = nullptr;
  ASSERT_EQ(CAggregatedObject<CTessavoCtrl>::CreateInstance(&outer, &aggregate), S_OK);
  // The outer object holds the inner one, and the extra AddRef is the test's own reference,
  // released at the end.
  outer.inner = aggregate;
  aggregate->AddRef();
  Ref<IDispatch> control;
  ASSERT_EQ(outer.QueryInterface(IID_IDispatch, control.put_void()), S_OK);

  ASSERT_EQ(SharedHolder().EnsureTypeInfo(0), S_OK);

  // A number for a text needs the platform's conversion.
  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_I4;
  V_I4(&argument) = 1;
  DISPPARAMS params = {&argument, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(control->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(counting->invokes, 1);
  EXPECT_EQ(V_VT(&result), VT_BSTR);
  VariantClear(&result);
  // The platform is handed the contained object's face, not the outer object's.
  EXPECT_EQ(counting->last_instance, static_cast<ITessavoCtrl*>(&aggregate->contained()));
  control.reset();
  // References taken through the inner IDispatch were counted on the outer object, so releasing
  // them leaves it at 1.
  EXPECT_EQ(outer.refs, 1) << "the inner face's references went to the outer object";
  EXPECT_EQ(aggregate->Release(), 0u);
}

TEST_F(TypeInfoHolder, LoadsOnceAndRegistersOneTermFunction) {
  EXPECT_EQ(TermNodesFor(*module_, holder_), 0u);
  ASSERT_EQ(holder_.EnsureTypeInfo(0), S_OK);
  ITypeInfo* loaded = holder_.type_info.load();
  ASSERT_NE(loaded, nullptr);
  Ref<ITypeInfo> handed_out;
  // GetTypeInfo hands out the same pointer the holder stores, and the second EnsureTypeInfo loads
  // nothing new.
  ASSERT_EQ(holder_.GetTypeInfo(0, handed_out.put()), S_OK);
  EXPECT_EQ(handed_out.get(), loaded);
  EXPECT_EQ(holder_.EnsureTypeInfo(0), S_OK);
  EXPECT_EQ(TermNodesFor(*module_, holder_), 1u);
}

TEST_F(TypeInfoHolder, ConcurrentFirstCallsLoadOnce) {
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread spins until `go`, so all eight threads make their first lookup together. A
    // correct id of 6 counts as answered. A single term node shows that the information was loaded
    // once.
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      DISPID id = DISPID_UNKNOWN;
      if (Lookup(holder_, L"Init", &id) == S_OK && id == 6) ++answered;
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(answered.load(), kThreads);
  EXPECT_EQ(TermNodesFor(*module_, holder_), 1u);
}

// With the library unregistered, each attempt fails with TYPE_E_LIBNOTREGISTERED, stores nothing
// and registers no term node. The failure is not remembered, so registering again lets the next
// load succeed.
TEST_F(TypeInfoHolder, FailedLoadLeavesTheHolderEmptyUntilTheLibraryIsRegistered) {
  ASSERT_EQ(registration_.Unregister(), S_OK);
  Ref<ITypeInfo> info;
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(holder_.EnsureTypeInfo(0), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(holder_.GetTypeInfo(0, info.put()), TYPE_E_LIBNOTREGISTERED);
    EXPECT_FALSE(info);
    EXPECT_EQ(holder_.type_info.load(), nullptr);
    EXPECT_EQ(holder_.names.load(), nullptr);
  }
  EXPECT_EQ(TermNodesFor(*module_, holder_), 0u);
  ASSERT_EQ(registration_.Register(), S_OK);
  EXPECT_EQ(holder_.EnsureTypeInfo(0), S_OK);
}

TEST_F(TypeInfoHolder, ModuleTermEmptiesTheHolderAndTheNextCallLoadsAgain) {
  ASSERT_EQ(holder_.EnsureTypeInfo(0), S_OK);
  // Term runs the holder's term function, which empties the information, the cache and the count.
  module_->Term();
  EXPECT_EQ(holder_.type_info.load(), nullptr);
  EXPECT_EQ(holder_.names.load(), nullptr);
  EXPECT_EQ(holder_.name_count, 0);

  module_.emplace();  // the library loaded again
  DISPID id = DISPID_UNKNOWN;
  // The first lookup after the reload loads again and registers with the new module object.
  EXPECT_EQ(Lookup(holder_, L"Launch", &id), S_OK);
  EXPECT_EQ(id, 7);
  EXPECT_NE(holder_.type_info.load(), nullptr);
  EXPECT_NE(holder_.names.load(), nullptr);
  EXPECT_EQ(TermNodesFor(*module_, holder_), 1u);
}

// Out of memory at each allocation of the first load in turn: the call
// reports it, whatever the holder keeps has its term function, the next call
// loads what is missing, and unloading frees it all.
TEST_F(TypeInfoHolder, WhatALoadWithoutMemoryKeepsIsFreedAtUnload) {
  int out_of_memory = 0;
  // Budget n allows n allocations, then fails the next one, so budget 0 fails the first
  // allocation. The loop ends at the first budget that lets the load succeed, and must reach it
  // before 10. Every earlier budget is counted as a failure.
  for (int budget = 0;; ++budget) {
    ASSERT_LT(budget, 10) << "the load never succeeded";
    SCOPED_TRACE(testing::Message() << "with " << budget << " allocations");
    HRESULT hr;
    {
      // The limit applies only to EnsureTypeInfo, so the checks and the follow-up lookup below run
      // unlimited.
      testing_support::AllocationBudget limit(budget);
      hr = holder_.EnsureTypeInfo(0);
    }
    const bool kept = holder_.type_info.load() != nullptr;
    EXPECT_EQ(TermNodesFor(*module_, holder_), kept ? 1u : 0u) << "the type information is kept without an owner";
    if (hr == S_OK) break;
    ++out_of_memory;
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(holder_.names.load(), nullptr);
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(Lookup(holder_, L"Launch", &id), S_OK) << "the next call loads what is missing";
    EXPECT_NE(holder_.names.load(), nullptr);
    EXPECT_EQ(TermNodesFor(*module_, holder_), 1u);
    // Term followed by a new module object acts as an unload and reload, so the next budget starts
    // from an empty holder.
    module_->Term();  // the library unloads
    EXPECT_EQ(holder_.type_info.load(), nullptr);
    EXPECT_EQ(holder_.names.load(), nullptr);
    module_.emplace();
  }
  EXPECT_GT(out_of_memory, 0);
}

}  // namespace
