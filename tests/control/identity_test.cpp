// Object identity, the interface map, the connection point's own
// QueryInterface, and aggregation with an outer object of the test's own.
#include "server_host.h"

#include <objsafe.h>

namespace {

using host::Outer;
using host::Ref;
using host::RefCount;
using host::ControlTest;
using host::ServerTest;

// The face `from` hands out for `iid`, without keeping a reference.
IUnknown* Query(IUnknown* from, REFIID iid) {
  IUnknown* face = nullptr;
  EXPECT_EQ(from->QueryInterface(iid, reinterpret_cast<void**>(&face)), S_OK);
  // The reference added by QueryInterface is dropped at once; the pointer is only compared while
  // the object is kept alive elsewhere.
  if (face != nullptr) face->Release();
  return face;
}

class Identity : public ControlTest {};

// Interfaces the control must answer, checked both directly and from every other face.
const IID* const kMapped[] = {&IID_ITessavoCtrl, &IID_IDispatch, &IID_IConnectionPointContainer,
                              &IID_IObjectWithSite, &IID_IObjectSafety};

TEST_F(Identity, EveryFaceAnswersIUnknownWithTheAutomationFace) {
  IUnknown* identity = control_.get();
  EXPECT_EQ(Query(identity, IID_IUnknown), identity);
  for (const IID* iid : kMapped) {
    IUnknown* face = Query(identity, *iid);
    ASSERT_NE(face, nullptr);
    // Every face must answer IUnknown with the same pointer, so comparing those pointers tells
    // whether two faces belong to one object.
    EXPECT_EQ(Query(face, IID_IUnknown), identity);
    for (const IID* other : kMapped) EXPECT_NE(Query(face, *other), nullptr);
  }
  // IUnknown, IDispatch and ITessavoCtrl all share one address on this object.
  EXPECT_EQ(Query(identity, IID_IDispatch), identity);
  EXPECT_EQ(Query(identity, IID_ITessavoCtrl), identity);
}

TEST_F(Identity, InterfacesOutsideTheMapAreRefusedWithNull) {
  const IID* const refused[] = {&IID_IProvideClassInfo, &IID_IConnectionPoint, &IID_IPersist,
                                &IID_IClassFactory, &DIID__ITessavoCtrlEvents, &IID_IEnumConnections};
  for (const IID* iid : refused) {
    // The output is seeded non-null so the test proves a refusal writes null rather than leaving
    // it untouched.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(control_->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  const ULONG before = RefCount(control_.get());
  // A null output pointer is refused with E_POINTER and must not add a reference, which the
  // unchanged count shows.
  EXPECT_EQ(control_->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(RefCount(control_.get()), before);
}

TEST_F(Identity, ConnectionPointAnswersOnlyForItselfButCountsOnTheObject) {
  Ref<IConnectionPointContainer> container;
  ASSERT_EQ(control_->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
  Ref<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID__ITessavoCtrlEvents, point.put()), S_OK);

  // The connection point answers QueryInterface as an object of its own: it hands out only itself,
  // so none of the control's interfaces can be reached through it.
  EXPECT_EQ(Query(point.get(), IID_IUnknown), point.get());
  EXPECT_EQ(Query(point.get(), IID_IConnectionPoint), point.get());
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(point->QueryInterface(IID_IObjectSafety, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(point->QueryInterface(IID_ITessavoCtrl, &out), E_NOINTERFACE);
  EXPECT_EQ(point->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  const ULONG before = RefCount(control_.get());
  // Its AddRef and Release still move the control's count by one, so a held connection point keeps
  // the control alive.
  point->AddRef();
  EXPECT_EQ(RefCount(control_.get()), before + 1);
  point->Release();
  EXPECT_EQ(RefCount(control_.get()), before);
}

TEST_F(Identity, ReleaseCountsDownToZero) {
  EXPECT_EQ(RefCount(control_.get()), 1u);
  Ref<IObjectSafety> safety;
  ASSERT_EQ(control_->QueryInterface(IID_IObjectSafety, safety.put_void()), S_OK);
  EXPECT_EQ(RefCount(control_.get()), 2u);
  // detach hands over the pointer without releasing it, so each raw Release's return can be
  // checked: 2 to 1, then 1 to 0.
  EXPECT_EQ(safety.detach()->Release(), 1u);
  EXPECT_EQ(control_.detach()->Release(), 0u);
}

// ---- aggregation --------------------------------------------------------

class Aggregate : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    Ref<IClassFactory> factory;
    ASSERT_NO_FATAL_FAILURE(Factory(factory));
    // Passing the outer object aggregates the control; the pointer returned for IID_IUnknown is
    // the aggregate's own inner unknown.
    ASSERT_EQ(factory->CreateInstance(&outer_, IID_IUnknown, reinterpret_cast<void**>(&outer_.inner)), S_OK);
    ASSERT_NE(outer_.inner, nullptr);
  }
  void TearDown() override {
    if (outer_.inner != nullptr) {
      // The inner unknown holds the only reference, so releasing it must bring the count to zero.
      EXPECT_EQ(outer_.inner->Release(), 0u);
    }
    // One is the outer object's resting count in these tests, so any higher value means the
    // aggregate kept references on it.
    EXPECT_EQ(outer_.refs, 1) << "the aggregate kept references on its outer object";
    ServerTest::TearDown();
  }
  Outer outer_;
};

TEST_F(Aggregate, InnerFacesCountOnTheOuterObject) {
  const ULONG inner_before = RefCount(outer_.inner);
  for (const IID* iid : kMapped) {
    IUnknown* face = nullptr;
    ASSERT_EQ(outer_.inner->QueryInterface(*iid, reinterpret_cast<void**>(&face)), S_OK);
    // A face from the inner unknown counts on the outer, taking it from 1 to 2, and AddRef on the
    // face takes it to 3, while the inner count stays unchanged.
    EXPECT_EQ(outer_.refs, 2);
    face->AddRef();
    EXPECT_EQ(outer_.refs, 3);
    face->Release();
    EXPECT_EQ(RefCount(outer_.inner), inner_before) << "the aggregate's own count stays";

    IUnknown* identity = nullptr;
    ASSERT_EQ(face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // Asking any face for IUnknown yields the outer object, which is the aggregate's identity.
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer_));
    identity->Release();
    face->Release();
    EXPECT_EQ(outer_.refs, 1);
  }

  // The connection point, too, counts on the outer object.
  Ref<IConnectionPointContainer> container;
  ASSERT_EQ(outer_.inner->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
  Ref<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID__ITessavoCtrlEvents, point.put()), S_OK);
  // The container and the connection point each hold one reference on the outer: 1 plus 2 gives 3.
  EXPECT_EQ(outer_.refs, 3);
  EXPECT_EQ(Query(point.get(), IID_IUnknown), point.get()) << "its own QueryInterface, not the outer's";
}

TEST_F(Aggregate, InnerUnknownIsItsOwnAndWalksTheControlsMap) {
  IUnknown* self = nullptr;
  ASSERT_EQ(outer_.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
  // Only the inner unknown answers IUnknown with itself, and it uses the control's own map, so
  // unmapped interfaces are still refused and the outer's count stays at 1.
  EXPECT_EQ(self, outer_.inner);
  EXPECT_EQ(self->Release(), 1u);
  EXPECT_EQ(outer_.inner->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(outer_.inner->QueryInterface(IID_IPersist, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outer_.refs, 1);
}

TEST_F(Aggregate, ControlWorksThroughTheOuterObject) {
  Ref<ITessavoCtrl> control;
  // Querying the outer object reaches the control, and the calls below go through that pointer.
  ASSERT_EQ(outer_.QueryInterface(IID_ITessavoCtrl, control.put_void()), S_OK);
  host::Text mode(L"m");
  EXPECT_EQ(control->put_argMode(mode.get()), S_OK);
  host::Text read;
  EXPECT_EQ(control->get_argMode(read.put()), S_OK);
  EXPECT_EQ(read.str(), L"m");

  // The connection point finds its container through the outer object.
  Ref<IConnectionPointContainer> container;
  ASSERT_EQ(control->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
  Ref<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID__ITessavoCtrlEvents, point.put()), S_OK);
  const LONG before = outer_.refs;
  Ref<IConnectionPointContainer> again;
  // The container handed back is the same pointer, and its reference counts on the outer, one more
  // than before.
  ASSERT_EQ(point->GetConnectionPointContainer(again.put()), S_OK);
  EXPECT_EQ(again.get(), container.get());
  EXPECT_EQ(outer_.refs, before + 1);

  // Safety asks the outer object, which knows interfaces the control lacks.
  Ref<IObjectSafety> safety;
  ASSERT_EQ(control->QueryInterface(IID_IObjectSafety, safety.put_void()), S_OK);
  // Outputs are seeded with 9 so the test shows they are overwritten.
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IUnknown, &supported, &enabled), S_OK);
  // Three is the two untrusted-caller and untrusted-data flags, reported as supported because the
  // outer object answers for the asked-for interface.
  EXPECT_EQ(supported, 3u);
}

}  // namespace
