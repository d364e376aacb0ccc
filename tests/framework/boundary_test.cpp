// The one exception boundary: what each kind of failure inside a body
// becomes at an interface operation or export.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "framework/boundary.h"

namespace {

// An empty type used only as the refusal named in at_boundary<TestRefusal>.
struct TestRefusal {};

// Each row gives the result expected without and with TestRefusal named. Only the last row
// differs: the named refusal becomes S_OK.
struct Case {
  const char* what;
  std::function<HRESULT()> body;
  HRESULT withoutRefusal;
  HRESULT withRefusal;
};

TEST(Boundary, EachFailureBecomesItsResultCode) {
  const Case cases[] = {
      {"result passes through", [] { return S_FALSE; }, S_FALSE, S_FALSE},
      {"failure result passes through", [] { return E_ACCESSDENIED; }, E_ACCESSDENIED, E_ACCESSDENIED},
      {"CResultException", []() -> HRESULT { ThrowResult(E_INVALIDARG); }, E_INVALIDARG, E_INVALIDARG},
      {"bad_alloc", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY, E_OUTOFMEMORY},
      {"out_of_range is a bug, not a refusal", []() -> HRESULT { throw std::out_of_range("x"); }, E_UNEXPECTED,
       E_UNEXPECTED},
      {"anything else", []() -> HRESULT { throw 42; }, E_UNEXPECTED, E_UNEXPECTED},
      {"the named refusal", []() -> HRESULT { throw TestRefusal(); }, E_UNEXPECTED, S_OK},
  };
  // Each body runs through both forms of the boundary.
  for (const Case& c : cases) {
    EXPECT_EQ(at_boundary(c.body), c.withoutRefusal) << c.what;
    EXPECT_EQ(at_boundary<TestRefusal>(c.body), c.withRefusal) << c.what;
  }
}

TEST(Boundary, VoidBodySucceeds) {
  bool ran = false;
  // A body returning void gives S_OK once it has run.
  EXPECT_EQ(at_boundary([&] { ran = true; }), S_OK);
  EXPECT_TRUE(ran);
}

}  // namespace
