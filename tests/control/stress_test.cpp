// Many objects, many sinks, many enumerators: everything is given back.
#include <memory>
#include <vector>

#include "handle_probe.h"
#include "server_host.h"

namespace {

using host::Ref;
using host::ServerTest;
using host::Sink;

using Stress = ServerTest;

void Round(IClassFactory* factory, std::vector<Sink>& sinks) {
  constexpr int kObjects = 100;
  std::vector<std::unique_ptr<Ref<IConnectionPoint>>> points;
  for (int i = 0; i < kObjects; ++i) {
    Ref<IConnectionPointContainer> container;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IConnectionPointContainer, container.put_void()), S_OK);
    auto point = std::make_unique<Ref<IConnectionPoint>>();
    ASSERT_EQ(container->FindConnectionPoint(DIID__ITessavoCtrlEvents, point->put()), S_OK);
    for (Sink& sink : sinks) {
      DWORD cookie = 0;
      ASSERT_EQ((*point)->Advise(static_cast<IDispatch*>(&sink), &cookie), S_OK);
    }
    // Every other object gives its even cookies back and takes them again.
    if (i % 2 == 0) {
      for (DWORD cookie = 2; cookie <= sinks.size(); cookie += 2) ASSERT_EQ((*point)->Unadvise(cookie), S_OK);
      for (DWORD cookie = 2; cookie <= sinks.size(); cookie += 2) {
        DWORD again = 0;
        ASSERT_EQ((*point)->Advise(static_cast<IDispatch*>(&sinks[cookie - 1]), &again), S_OK);
        ASSERT_EQ(again, cookie);
      }
    }
    Ref<IEnumConnections> connections;
    ASSERT_EQ((*point)->EnumConnections(connections.put()), S_OK);
    Ref<IEnumConnections> clone;
    ASSERT_EQ(connections->Clone(clone.put()), S_OK);
    points.push_back(std::move(point));
  }
  // Half the objects unadvise everything; the rest take their sinks with them.
  for (std::size_t i = 0; i < points.size(); i += 2) {
    for (DWORD cookie = 1; cookie <= sinks.size(); ++cookie) ASSERT_EQ((*points[i])->Unadvise(cookie), S_OK);
  }
}

TEST_F(Stress, ManyObjectsAndSinksGiveEverythingBack) {
  constexpr int kSinks = 37;  // grows the sink list past 4, 8, 16 and 32 slots
  constexpr int kRounds = 5;
  std::vector<Sink> sinks(kSinks);
  {
    // First use of the platform's own machinery settles outside the count.
    Ref<IClassFactory> factory;
    ASSERT_NO_FATAL_FAILURE(Factory(factory));
    ASSERT_NO_FATAL_FAILURE(Round(factory.get(), sinks));
  }
  ASSERT_EQ(CanUnloadNow(), S_OK);
  const std::uintptr_t handles_before = testing_support::handle_table_height();
  for (int round = 0; round < kRounds; ++round) {
    Ref<IClassFactory> factory;
    ASSERT_NO_FATAL_FAILURE(Factory(factory));
    ASSERT_NO_FATAL_FAILURE(Round(factory.get(), sinks));
    factory.reset();
    EXPECT_EQ(CanUnloadNow(), S_OK) << "round " << round;
    for (const Sink& s : sinks) ASSERT_EQ(s.refs, 0) << "round " << round;
  }
  EXPECT_EQ(testing_support::handle_table_height(), handles_before);
}

}  // namespace
