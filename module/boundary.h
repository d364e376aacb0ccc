#pragma once
// The one place where failures inside the library become result codes.
// Every interface operation and export that can meet an exception runs its
// work through at_boundary; nothing else catches.
#include <windows.h>

#include <new>
#include <stdexcept>
#include <type_traits>

// A failure with a result code, raised by the framework's own allocations.
class CAtlException {
 public:
  explicit CAtlException(HRESULT hr) noexcept : hr_(hr) {}
  HRESULT code() const noexcept { return hr_; }

 private:
  HRESULT hr_;
};

[[noreturn]] inline void AtlThrow(HRESULT hr) { throw CAtlException(hr); }

// What a path-composition refusal (std::out_of_range, raised by the
// launcher core for a lone-separator path piece) means to the caller. Only
// the launcher shells expect it; anywhere else it is an unexpected failure.
enum class OnRefusal { Fail, Succeed };

// Runs `body` (returning void or an HRESULT). Out of memory becomes
// E_OUTOFMEMORY, a CAtlException its code. With OnRefusal::Succeed a
// refusal becomes S_OK: the caller has already set its outputs to the
// refusal value, and the launcher changes nothing before refusing.
template <class Body>
HRESULT at_boundary(Body&& body, OnRefusal refusal = OnRefusal::Fail) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      return S_OK;
    } else {
      return body();
    }
  } catch (const CAtlException& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::out_of_range&) {
    return refusal == OnRefusal::Succeed ? S_OK : E_UNEXPECTED;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
