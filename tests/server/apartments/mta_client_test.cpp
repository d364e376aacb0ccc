// A client on a thread of the multithreaded apartment creates the
// apartment-threaded control and reaches it through the platform's proxy,
// which the type library marshaler builds from the registered library.
#include <gtest/gtest.h>

#include <thread>

#include "apartment_client.h"
#include "launch_record.h"

namespace {

using apartments::Sink;

constexpr int kReleaseWaitMs = 5000;

// The results of every member on a control created in the calling thread's
// own single-threaded apartment: no proxy between them.
std::vector<std::wstring> direct_results(const std::wstring& record) {
  Sink sink;
  std::vector<std::wstring> results;
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  ITessavoCtrl* control = nullptr;
  EXPECT_EQ(apartments::create_control(&control), S_OK);
  if (control != nullptr) {
    results = apartments::exercise(control, record, sink);
    control->Release();
  }
  CoUninitialize();
  return results;
}

TEST(MultithreadedClient, CallsEveryMemberThroughTheProxyWithTheDirectResultsAndTheControlIsDestroyed) {
  apartments::PreparedRecord prepared;
  ASSERT_TRUE(prepared.registration.ok());
  const std::vector<std::wstring> direct = direct_results(prepared.record.name());
  ASSERT_EQ(direct, apartments::expected_results());
  // The direct pass started the client too: only a report written after
  // this point can show the launch through the proxy.
  testing_support::Started started;
  ASSERT_TRUE(testing_support::wait_for_client(prepared.dir.path(), started)) << "the direct launch";
  ASSERT_TRUE(testing_support::clear_client_report(prepared.dir.path()));

  std::vector<std::wstring> proxied;
  HRESULT created = E_FAIL;
  bool witnessed = false;
  LONG witness_left = -1;
  std::thread client([&] {
    Sink sink;  // both outlive the apartment
    Sink witness;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ITessavoCtrl* control = nullptr;
    created = apartments::create_control(&control);
    if (control != nullptr) {
      proxied = apartments::exercise(control, prepared.record.name(), sink);
      witnessed = apartments::advise_witness(control, witness);
      control->Release();
      // The control lets its connected sinks go when it is destroyed.
      for (int waited = 0; witness.refs != 0 && waited < kReleaseWaitMs; waited += 10) Sleep(10);
      witness_left = witness.refs;
    }
    CoUninitialize();
  });
  client.join();

  ASSERT_EQ(created, S_OK) << "creation from the multithreaded apartment";
  EXPECT_EQ(proxied, direct);
  EXPECT_TRUE(witnessed);
  EXPECT_EQ(witness_left, 0) << "the control outlived its last reference";

  started = {};
  ASSERT_TRUE(testing_support::wait_for_client(prepared.dir.path(), started)) << "the launch through the proxy";
  EXPECT_EQ(started.parameters, apartments::kArgument);
}

}  // namespace
