// The library's own version, read from its file once per load when an
// announcement needs it: every later one takes the kept text, and the
// module's unload drops it. A counting reader stands in for the file.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "control/tessavo_ctrl.h"
#include "unit_module.h"

namespace {

std::atomic<int> reads{0};
std::wstring reader_text = L"4.2.0.6";
bool reader_fails = false;

std::wstring CountingReader() {
  ++reads;
  if (reader_fails) throw std::bad_alloc();
  return reader_text;
}

DWORD_PTR Address(OwnVersionCache& cache) { return reinterpret_cast<DWORD_PTR>(&cache); }

// The shared cache with the counting reader, empty at the start and end.
class OwnVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    OwnVersionCache::Release(Address(cache()));
    saved_ = cache().read;
    cache().read = &CountingReader;
    reads = 0;
    reader_text = L"4.2.0.6";
    reader_fails = false;
  }
  void TearDown() override {
    OwnVersionCache::Release(Address(cache()));
    cache().read = saved_;
    EXPECT_EQ(unitModule.GetLockCount(), 0);
  }
  static OwnVersionCache& cache() { return CTessavoCtrl::ownVersion; }

  static HRESULT CreateAndRelease() {
    IUnknown* object = nullptr;
    const HRESULT hr = CTessavoCtrl::CreateControlInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object));
    if (object != nullptr) object->Release();
    return hr;
  }

  // The newest term node that frees `cache()`, or none.
  static TermNode* FreeingNode() {
    for (TermNode* node = unitModule.termList; node != nullptr; node = node->next) {
      if (node->function == &OwnVersionCache::Release && node->argument == Address(cache())) return node;
    }
    return nullptr;
  }

 private:
  std::wstring (*saved_)() = nullptr;
};

TEST_F(OwnVersion, CreationsWithoutSinksReadNothingAndReadersShareOneText) {
  // A class factory's object has no sinks to announce the version to.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(CreateAndRelease(), S_OK);
  EXPECT_EQ(reads.load(), 0);
  BSTR first = nullptr, second = nullptr;
  ASSERT_EQ(cache().Get(&first), S_OK);
  ASSERT_EQ(cache().Get(&second), S_OK);
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::wstring(first, SysStringLen(first)), L"4.2.0.6");
  EXPECT_EQ(reads.load(), 1);
}

TEST_F(OwnVersion, ALibraryWithoutVersionKeepsAnEmptyText) {
  reader_text.clear();
  BSTR text = nullptr;
  ASSERT_EQ(cache().Get(&text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 0u);
  ASSERT_EQ(cache().Get(&text), S_OK);
  EXPECT_EQ(reads.load(), 1) << "an empty text is kept like any other";
}

TEST_F(OwnVersion, UnloadDropsTheTextAndTheNextUseReadsAgain) {
  BSTR text = nullptr;
  ASSERT_EQ(cache().Get(&text), S_OK);
  TermNode* node = FreeingNode();
  ASSERT_NE(node, nullptr) << "the unload must free the text";
  node->function(node->argument);  // what the module's Term does
  EXPECT_EQ(cache().text.load(), nullptr);
  reader_text = L"5.0.0.0";  // the library loaded again, from another file
  ASSERT_EQ(cache().Get(&text), S_OK);
  EXPECT_EQ(std::wstring(text), L"5.0.0.0");
  EXPECT_EQ(reads.load(), 2);
}

TEST_F(OwnVersion, AFailedReadKeepsNothing) {
  reader_fails = true;
  BSTR text = nullptr;
  EXPECT_EQ(cache().Get(&text), E_OUTOFMEMORY);
  EXPECT_EQ(cache().text.load(), nullptr);
  reader_fails = false;
  EXPECT_EQ(cache().Get(&text), S_OK);
  EXPECT_EQ(reads.load(), 2) << "the next use read again";
}

TEST_F(OwnVersion, ConcurrentFirstUsesReadOnce) {
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<BSTR> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      EXPECT_EQ(cache().Get(&seen[i]), S_OK);
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(reads.load(), 1);
  for (BSTR text : seen) EXPECT_EQ(text, seen[0]);
}

}  // namespace
