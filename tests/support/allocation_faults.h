#pragma once
// Makes one loaded library run out of memory on request. Its import
// entries for the functions that allocate (the C runtime's, the task
// allocator's, the automation strings' and variants', and the platform
// calls that fail for want of memory: bind contexts, type libraries, object
// creation) are pointed at counting stand-ins. Each call of one of them is
// an allocation point; the chosen point can be refused once or from then on.
// The stand-ins keep the blocks the library holds, so a test can see what
// is left once it has unloaded the library.
#include <windows.h>
#include <oaidl.h>

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class ImportPatch;

class AllocationFaults {
 public:
  // Points the import entries of `library` at the stand-ins; one library at
  // a time. The entries stay pointed at them while the library is loaded,
  // so that what it frees while unloading is counted too.
  explicit AllocationFaults(HMODULE library);
  // Loads the library at `path` with the stand-ins in place before its own
  // start-up code runs, so that what start-up allocates counts as well.
  // Null when the load fails; `faults` then holds what start-up did.
  // `point` and `persistent` refuse as Refuse does, from start-up on.
  static HMODULE LoadCounted(const std::wstring& path, std::unique_ptr<AllocationFaults>& faults, long point = 0,
                             bool persistent = false);
  // Stops counting; the entries are put back if the library is still loaded.
  ~AllocationFaults();
  AllocationFaults(const AllocationFaults&) = delete;
  AllocationFaults& operator=(const AllocationFaults&) = delete;

  // How many import entries now lead to a stand-in.
  int hooked_entries() const { return hooked_; }

  // Starts counting allocation points from 1: point `point` is refused, and
  // with `persistent` every later one too; point `also`, when not 0, is
  // refused as well. 0 refuses none.
  void Refuse(long point, bool persistent, long also = 0);
  // Allocation points reached since the last Refuse.
  long points() const;
  long refusals() const;
  // The function whose call was refused first, for a failure message.
  std::string first_refused() const;

  // Blocks the library obtained through the stand-ins and has not freed.
  long live_blocks() const;
  // What they are, for a failure message.
  std::wstring DescribeLiveBlocks() const;

  // The caller takes what the library handed out: frees it and stops
  // counting it as the library's.
  static void FreeString(BSTR text);
  static void ClearVariant(VARIANT* value);

 private:
  HMODULE library_;
  std::vector<std::unique_ptr<ImportPatch>> patches_;
  int hooked_ = 0;
};

// True when `hr` says memory ran out: E_OUTOFMEMORY, the platform's status
// for it, or an automation exception carrying one of them.
bool is_out_of_memory(HRESULT hr, const EXCEPINFO* exception = nullptr);

}  // namespace testing_support
