/*
 * Registers the built library with the system's regsvr32 in silent mode on construction and
 * unregisters it on destruction; ok() is true only when regsvr32 finished and exited with zero.
 */
#include "machine_registration.h"

#include "run_program.h"
#include "test_files.h"

namespace testing_support {

namespace {

std::wstring in_quotes(const std::wstring& text) { return L"\"" + text + L"\""; }

}  // namespace

MachineRegistration::MachineRegistration() : library_(built_file(L"Tessavo1.dll").wstring()) {
  const auto run = run_program(in_quotes(system_program(L"regsvr32.exe")) + L" /s " + in_quotes(library_));
  registered_ = run.finished && run.exit_code == 0;
}

MachineRegistration::~MachineRegistration() {
  run_program(in_quotes(system_program(L"regsvr32.exe")) + L" /s /u " + in_quotes(library_));
}

}  // namespace testing_support
