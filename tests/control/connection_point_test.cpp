// The event connection point: finding it, advising and unadvising sinks,
// cookies, and the two enumerators.
#include "server_host.h"

#include <olectl.h>

#include <vector>

namespace {

using host::Ref;
using host::RefCount;
using host::ControlTest;
using host::Sink;

// Reaches the one connection point for the event interface through the container. TearDown drops
// the point and the container before the base fixture's TearDown runs.
class Events : public ControlTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ControlTest::SetUp());
    ASSERT_EQ(control_->QueryInterface(IID_IConnectionPointContainer, container_.put_void()), S_OK);
    ASSERT_EQ(container_->FindConnectionPoint(DIID__ITessavoCtrlEvents, point_.put()), S_OK);
  }
  void TearDown() override {
    point_.reset();
    container_.reset();
    ControlTest::TearDown();
  }
  DWORD Advise(Sink& sink) {
    // The cookie starts at 77, so a successful Advise that leaves it unwritten is caught.
    DWORD cookie = 77;
    EXPECT_EQ(point_->Advise(static_cast<IDispatch*>(&sink), &cookie), S_OK);
    return cookie;
  }
  // Walks a fresh connection enumerator one record at a time. Each record carries a reference on
  // its sink, which is released here so the sinks' counts fall back to their number of
  // connections.
  std::vector<DWORD> Cookies() {
    Ref<IEnumConnections> connections;
    EXPECT_EQ(point_->EnumConnections(connections.put()), S_OK);
    std::vector<DWORD> cookies;
    CONNECTDATA record;
    while (connections->Next(1, &record, nullptr) == S_OK) {
      cookies.push_back(record.dwCookie);
      record.pUnk->Release();
    }
    return cookies;
  }
  Ref<IConnectionPointContainer> container_;
  Ref<IConnectionPoint> point_;
};

TEST_F(Events, OnlyTheEventInterfaceHasAConnectionPoint) {
  IID iid = IID_NULL;
  EXPECT_EQ(point_->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualGUID(iid, DIID__ITessavoCtrlEvents));
  EXPECT_EQ(point_->GetConnectionInterface(nullptr), E_POINTER);

  // A non-null sentinel shows that the failed lookup writes null.
  IConnectionPoint* other = reinterpret_cast<IConnectionPoint*>(1);
  EXPECT_EQ(container_->FindConnectionPoint(IID_IPropertyNotifySink, &other), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(container_->FindConnectionPoint(DIID__ITessavoCtrlEvents, nullptr), E_POINTER);

  Ref<IConnectionPointContainer> back;
  ASSERT_EQ(point_->GetConnectionPointContainer(back.put()), S_OK);
  EXPECT_EQ(back.get(), container_.get());
}

TEST_F(Events, EnumeratorOfConnectionPointsYieldsTheOnePoint) {
  Ref<IEnumConnectionPoints> points;
  ASSERT_EQ(container_->EnumConnectionPoints(points.put()), S_OK);
  IConnectionPoint* found[2] = {};
  ULONG fetched = 9;
  // Asking for two points when only one exists gives S_FALSE and a fetched count of 1.
  EXPECT_EQ(points->Next(2, found, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(found[0], point_.get());
  found[0]->Release();

  // The enumerator keeps the object alive by itself.
  point_.reset();
  container_.reset();
  control_.reset();
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  // Reset rewinds to the first point, which still comes back after the control's own reference was
  // released.
  EXPECT_EQ(points->Reset(), S_OK);
  ASSERT_EQ(points->Next(1, found, nullptr), S_OK);
  found[0]->Release();
  points.reset();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(Events, CookiesCountFromOneAndFreedOnesAreReusedLowestFirst) {
  Sink sinks[6];
  for (DWORD expected = 1; expected <= 5; ++expected) EXPECT_EQ(Advise(sinks[expected - 1]), expected);
  // Cookies 1 to 5 are handed out, then 4 and 2 are freed, leaving two holes. The next two advises
  // fill the lowest hole first, 2 then 4, so the slots end full again at 1 to 5.
  EXPECT_EQ(point_->Unadvise(4), S_OK);
  EXPECT_EQ(point_->Unadvise(2), S_OK);
  EXPECT_EQ(Advise(sinks[5]), 2u);
  EXPECT_EQ(Advise(sinks[1]), 4u);
  EXPECT_EQ(Cookies(), (std::vector<DWORD>{1, 2, 3, 4, 5}));
  for (DWORD cookie = 1; cookie <= 5; ++cookie) EXPECT_EQ(point_->Unadvise(cookie), S_OK);
  // After every Unadvise, each sink's reference count is back at zero, including the sink advised
  // twice over its life.
  for (const Sink& s : sinks) EXPECT_EQ(s.refs, 0);
}

TEST_F(Events, UnadviseOfNoConnectionChangesNothing) {
  Sink sink;
  ASSERT_EQ(Advise(sink), 1u);
  // 0 is never handed out, 2, 4 and 5 were never advised here, and the large values lie past every
  // slot.
  for (DWORD cookie : {0ul, 2ul, 4ul, 5ul, 1000ul, 0xFFFFFFFFul}) {
    EXPECT_EQ(point_->Unadvise(cookie), CONNECT_E_NOCONNECTION) << cookie;
  }
  EXPECT_EQ(sink.refs, 1);
  EXPECT_EQ(point_->Unadvise(1), S_OK);
  // Unadvising the same cookie twice fails the second time and releases the sink only once.
  EXPECT_EQ(point_->Unadvise(1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(sink.refs, 0);
}

// A sink that answers E_NOINTERFACE for the event interface maps to CONNECT_E_CANNOTCONNECT, while
// any other failure is passed through. Either way the cookie is zeroed and the sink keeps no
// reference.
TEST_F(Events, AdviseRefusals) {
  struct Case {
    const char* what;
    HRESULT sink_answer;
    HRESULT expected;
  };
  const Case cases[] = {
      {"sink without the event interface", E_NOINTERFACE, CONNECT_E_CANNOTCONNECT},
      {"sink failing otherwise", E_UNEXPECTED, E_UNEXPECTED},
  };
  for (const Case& c : cases) {
    Sink sink(c.sink_answer);
    DWORD cookie = 77;
    EXPECT_EQ(point_->Advise(static_cast<IDispatch*>(&sink), &cookie), c.expected) << c.what;
    EXPECT_EQ(cookie, 0u) << c.what;
    EXPECT_EQ(sink.refs, 0) << c.what;
  }
  Sink sink;
  EXPECT_EQ(point_->Advise(static_cast<IDispatch*>(&sink), nullptr), E_POINTER);
  // A null cookie pointer is refused before the sink is ever queried.
  EXPECT_EQ(sink.queries, 0);
  DWORD cookie = 77;
  EXPECT_EQ(point_->Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(Cookies(), std::vector<DWORD>{});
}

// Cookies 1 and 3 both go to sink a, and 2 is freed. The snapshot takes one more reference per
// record, so a goes from 2 to 4. The later advise reuses cookie 2 but does not join the snapshot.
TEST_F(Events, EnumConnectionsIsASnapshotInSlotOrder) {
  Sink a, b, c;
  ASSERT_EQ(Advise(a), 1u);
  ASSERT_EQ(Advise(b), 2u);
  ASSERT_EQ(Advise(a), 3u);
  ASSERT_EQ(point_->Unadvise(2), S_OK);

  Ref<IEnumConnections> connections;
  ASSERT_EQ(point_->EnumConnections(connections.put()), S_OK);
  EXPECT_EQ(a.refs, 4) << "two connections and two records";
  ASSERT_EQ(Advise(c), 2u);  // not in the snapshot

  CONNECTDATA records[3] = {};
  ULONG fetched = 0;
  // Asking for 3 records when 2 exist gives S_FALSE, with the records in slot order: cookie 1,
  // then cookie 3.
  EXPECT_EQ(connections->Next(3, records, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(records[0].dwCookie, 1u);
  EXPECT_EQ(records[1].dwCookie, 3u);
  EXPECT_EQ(records[0].pUnk, static_cast<IUnknown*>(&a));
  EXPECT_EQ(records[1].pUnk, static_cast<IUnknown*>(&a));
  for (ULONG i = 0; i < fetched; ++i) records[i].pUnk->Release();
  connections.reset();
  // Releasing the records and the enumerator brings a back to its two connections, and c was never
  // referenced by the snapshot.
  EXPECT_EQ(a.refs, 2);
  EXPECT_EQ(c.refs, 1);
  EXPECT_EQ(point_->Unadvise(1), S_OK);
  EXPECT_EQ(point_->Unadvise(2), S_OK);
  EXPECT_EQ(point_->Unadvise(3), S_OK);
}

TEST_F(Events, EmptyEnumeratorAndNullArguments) {
  Ref<IEnumConnections> connections;
  ASSERT_EQ(point_->EnumConnections(connections.put()), S_OK);
  CONNECTDATA record = {};
  ULONG fetched = 9;
  EXPECT_EQ(connections->Next(1, &record, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // A count of 0 answers S_OK even when the enumerator is exhausted.
  EXPECT_EQ(connections->Next(0, &record, &fetched), S_OK);
  EXPECT_EQ(connections->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(point_->EnumConnections(nullptr), E_POINTER);
  EXPECT_EQ(container_->EnumConnectionPoints(nullptr), E_POINTER);
  EXPECT_EQ(connections->Clone(nullptr), E_POINTER);
}

TEST_F(Events, NextSkipResetAndCloneMoveIndependentCursors) {
  Sink sinks[4];
  for (Sink& s : sinks) Advise(s);
  Ref<IEnumConnections> first;
  ASSERT_EQ(point_->EnumConnections(first.put()), S_OK);

  CONNECTDATA records[4] = {};
  ULONG fetched = 9;
  // A null fetched pointer is allowed only when a single record is asked for; with two it is
  // E_POINTER.
  EXPECT_EQ(first->Next(2, records, nullptr), E_POINTER);
  EXPECT_EQ(first->Next(1, records, nullptr), S_OK);
  EXPECT_EQ(records[0].dwCookie, 1u);
  records[0].pUnk->Release();

  Ref<IEnumConnections> clone;
  ASSERT_EQ(first->Clone(clone.put()), S_OK);
  first.reset();  // the clone keeps the shared records alive
  Ref<IEnumConnections> second;
  // Cloned after one record was read, so this clone and its source both continue at cookie 2.
  ASSERT_EQ(clone->Clone(second.put()), S_OK);

  EXPECT_EQ(clone->Skip(1), S_OK);
  ASSERT_EQ(clone->Next(1, records, &fetched), S_OK);
  EXPECT_EQ(records[0].dwCookie, 3u);
  records[0].pUnk->Release();
  ASSERT_EQ(second->Next(1, records, &fetched), S_OK);
  EXPECT_EQ(records[0].dwCookie, 2u) << "a clone continues from where its source was";
  records[0].pUnk->Release();

  // Skipping past the end answers S_FALSE and leaves the cursor exhausted, so Next then fetches
  // nothing until Reset.
  EXPECT_EQ(clone->Skip(5), S_FALSE);
  EXPECT_EQ(clone->Next(1, records, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(clone->Reset(), S_OK);
  ASSERT_EQ(clone->Next(4, records, &fetched), S_OK);
  EXPECT_EQ(fetched, 4u);
  for (ULONG i = 0; i < fetched; ++i) {
    EXPECT_EQ(records[i].dwCookie, i + 1);
    records[i].pUnk->Release();
  }
  clone.reset();
  second.reset();
  for (DWORD cookie = 1; cookie <= 4; ++cookie) point_->Unadvise(cookie);
  for (const Sink& s : sinks) EXPECT_EQ(s.refs, 0);
}

TEST_F(Events, ConnectedSinksGetNoReadyEventAndAreReleasedWithTheObject) {
  Sink kept, dropped;
  ASSERT_EQ(Advise(kept), 1u);
  ASSERT_EQ(Advise(dropped), 2u);
  ASSERT_EQ(point_->Unadvise(2), S_OK);
  // Neither sink sees any Invoke. Dropping the point, the container and the control then releases
  // the one remaining connection's reference on kept.
  EXPECT_EQ(kept.invokes + dropped.invokes, 0) << "OnLauncherReady fires before anyone can connect";
  EXPECT_EQ(kept.refs, 1);

  point_.reset();
  container_.reset();
  control_.reset();
  EXPECT_EQ(kept.refs, 0);
  EXPECT_EQ(dropped.refs, 0);
}

}  // namespace
