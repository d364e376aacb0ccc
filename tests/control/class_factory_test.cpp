// DllGetClassObject, the cached class factory and DllCanUnloadNow, as a
// host drives them.
#include "server_host.h"

namespace {

using host::Outer;
using host::Ref;
using host::ServerTest;

using ClassFactory = ServerTest;

// Holding the factory alone keeps DllCanUnloadNow at S_FALSE, and releasing it is enough to let
// the library go.
TEST_F(ClassFactory, HeldFactoryLocksTheLibraryUntilReleased) {
  Ref<IClassFactory> factory;
  ASSERT_NO_FATAL_FAILURE(Factory(factory));
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  factory.reset();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(ClassFactory, EveryRequestGetsTheSameCachedFactory) {
  Ref<IClassFactory> first, second;
  ASSERT_NO_FATAL_FAILURE(Factory(first));
  ASSERT_NO_FATAL_FAILURE(Factory(second));
  EXPECT_EQ(first.get(), second.get());
  Ref<IUnknown> unknown;
  // Asking for IUnknown yields the same pointer as asking for IClassFactory, so there is one
  // cached factory, not one per request.
  ASSERT_EQ(GetClassObject(CLSID_TessavoCtrl, IID_IUnknown, unknown.put_void()), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(first.get()), unknown.get());
}

TEST_F(ClassFactory, FailedRequestsStoreNull) {
  struct Case {
    const char* what;
    const CLSID* clsid;
    const IID* iid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"another class", &IID_IDispatch, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {"an interface the factory lacks", &CLSID_TessavoCtrl, &IID_IDispatch, E_NOINTERFACE},
      {"the control's own interface", &CLSID_TessavoCtrl, &IID_ITessavoCtrl, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // The out pointer starts as a non-null sentinel, so the test can see each failure overwrite it
    // with null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetClassObject(*c.clsid, *c.iid, &out), c.expected) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
  }
  // The factory made by the failed request stays cached and serves the next.
  Ref<IClassFactory> factory;
  EXPECT_NO_FATAL_FAILURE(Factory(factory));
  // A null out pointer is refused with E_POINTER, even though a factory is already cached.
  EXPECT_EQ(GetClassObject(CLSID_TessavoCtrl, IID_IClassFactory, nullptr), E_POINTER);
}

// Two locks are taken and then released one at a time, with the factory dropped in between. Only
// the second unlock lets the library unload, so the lock count outlives the factory reference that
// took it.
TEST_F(ClassFactory, LockServerCountsLikeAnyOtherLock) {
  Ref<IClassFactory> factory;
  ASSERT_NO_FATAL_FAILURE(Factory(factory));
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory.reset();
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  ASSERT_NO_FATAL_FAILURE(Factory(factory));
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.reset();
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  ASSERT_NO_FATAL_FAILURE(Factory(factory));
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.reset();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(ClassFactory, CreateInstanceRefusalsLeaveNoObject) {
  Ref<IClassFactory> factory;
  ASSERT_NO_FATAL_FAILURE(Factory(factory));
  Outer outer;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IDispatch, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  // Refusing aggregation must not keep a reference on the outer object, whose count stays at the 1
  // it started with.
  EXPECT_EQ(outer.refs, 1);

  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPersist, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // A null out pointer is refused whether or not an outer object is given.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITessavoCtrl, nullptr), E_POINTER);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, nullptr), E_POINTER);
  factory.reset();
  EXPECT_EQ(CanUnloadNow(), S_OK) << "a refused object was left alive";
}

TEST_F(ClassFactory, LiveObjectLocksTheLibraryUntilItsLastRelease) {
  Ref<ITessavoCtrl> control;
  ASSERT_NO_FATAL_FAILURE(NewControl(control));
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  // Releasing the detached pointer must report 0, the last reference, after which nothing holds
  // the library.
  EXPECT_EQ(control.detach()->Release(), 0u);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

}  // namespace
