#pragma once
// The one place where failures inside the library become result codes.
// Every interface operation and export that can meet an exception runs its
// work through at_boundary; nothing else catches.
#include <windows.h>

#include <new>
#include <type_traits>

// A failure with a result code, raised by the framework's own allocations.
class CResultException {
 public:
  explicit CResultException(HRESULT hr) noexcept : hr_(hr) {}
  HRESULT code() const noexcept { return hr_; }

 private:
  HRESULT hr_;
};

[[noreturn]] inline void ThrowResult(HRESULT hr) { throw CResultException(hr); }

// Never thrown: the refusal of a boundary that expects none.
struct NoRefusal {};

// Runs `body` (returning void or an HRESULT). Out of memory becomes
// E_OUTOFMEMORY, a CResultException its code, anything else E_UNEXPECTED.
// `Refusal` names the one exception type the caller expects as a refusal of
// its input; it becomes S_OK: the caller has already set its outputs to the
// refusal value, and whoever refuses changes nothing before refusing.
template <class Refusal = NoRefusal, class Body>
HRESULT at_boundary(Body&& body) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      return S_OK;
    } else {
      return body();
    }
  } catch (const Refusal&) {
    return S_OK;
  } catch (const CResultException& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
