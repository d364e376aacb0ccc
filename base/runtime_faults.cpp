// How the C++ runtime reports its faults inside the programs we ship (the
// library and the link handler). The runtime's own reporting functions
// come in one piece that brings every standard exception class, the narrow
// and the reference-counted string and the random-number device along
// (about 80 KB), and its terminate handler brings the demangler (about
// 45 KB). Here each fault is thrown as an exception the boundary turns into
// the same answer as before (in the library std::bad_alloc gives
// E_OUTOFMEMORY and anything else E_UNEXPECTED; the link handler ends with
// its internal-error code), and termination ends the process without
// printing to a console the host does not have. Nothing should terminate:
// every export and interface operation runs its work through the boundary,
// and the link handler its one call.
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

// A precondition of the standard library failed (a string grown past its
// largest size, a position past its end, ...).
class RuntimeFault final : public std::exception {
 public:
  explicit RuntimeFault(const char* what) noexcept : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};

}  // namespace

namespace std {

void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_logic_error(const char* what) { throw RuntimeFault(what); }
void __throw_domain_error(const char* what) { throw RuntimeFault(what); }
void __throw_invalid_argument(const char* what) { throw RuntimeFault(what); }
void __throw_length_error(const char* what) { throw RuntimeFault(what); }
void __throw_out_of_range(const char* what) { throw RuntimeFault(what); }
void __throw_out_of_range_fmt(const char* format, ...) { throw RuntimeFault(format); }
void __throw_runtime_error(const char* what) { throw RuntimeFault(what); }
void __throw_range_error(const char* what) { throw RuntimeFault(what); }
void __throw_overflow_error(const char* what) { throw RuntimeFault(what); }
void __throw_underflow_error(const char* what) { throw RuntimeFault(what); }

}  // namespace std

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
