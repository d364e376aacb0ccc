#pragma once
// Turns a survey of a script into a registry snapshot: every key the script
// owns is saved whole, and of a "NoRemove" key on the way only whether it
// exists and the values the script writes into it.
#include <windows.h>

#include <string>
#include <vector>

#include "registrar/registry_snapshot.h"
#include "registrar/script_survey.h"

class CSnapshotSurvey final : public IScriptSurvey {
 public:
  explicit CSnapshotSurvey(CRegistrySnapshot& snapshot) : snapshot_(snapshot) {}
  CSnapshotSurvey(const CSnapshotSurvey&) = delete;
  CSnapshotSurvey& operator=(const CSnapshotSurvey&) = delete;

  // The first registry status that kept a part from being saved; 0 if none.
  LONG status() const { return status_; }

  void OnRoot(HKEY root, const wchar_t* path) override;
  void OnKey(const wchar_t* name, bool owned) override;
  void OnKeyEnd() override;
  void OnValue(const wchar_t* name) override;
  void OnRemoveTree(const wchar_t* name) override;

 private:
  struct Frame {
    std::wstring path;
    bool owned;
  };
  std::wstring Below(const wchar_t* name) const;
  void Note(LONG status);

  CRegistrySnapshot& snapshot_;
  HKEY root_ = nullptr;
  std::vector<Frame> frames_;
  LONG status_ = ERROR_SUCCESS;
};
