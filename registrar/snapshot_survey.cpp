/*
 * Saves into a registry snapshot what a surveyed registration would change, keeping a stack of
 * frames holding each key's path below the root and whether an owned key encloses it. OnRoot must
 * come first: it resets the stack that the other calls read.
 */
#include "registrar/snapshot_survey.h"

// Only the first failure is kept; later statuses are dropped.
void CSnapshotSurvey::Note(LONG status) {
  if (status_ == ERROR_SUCCESS) status_ = status;
}

std::wstring CSnapshotSurvey::Below(const wchar_t* name) const {
  const std::wstring& parent = frames_.back().path;
  return parent.empty() ? std::wstring(name) : parent + L"\\" + name;
}

void CSnapshotSurvey::OnRoot(HKEY root, const wchar_t* path) {
  root_ = root;
  frames_.clear();
  const std::wstring whole(path);
  // Registration creates the keys on the way to the root block's key.
  for (std::size_t slash = whole.find(L'\\'); slash != std::wstring::npos; slash = whole.find(L'\\', slash + 1)) {
    Note(snapshot_.SaveKeyPresence(root, whole.substr(0, slash), 0));
  }
  if (!whole.empty()) Note(snapshot_.SaveKeyPresence(root, whole, 0));
  frames_.push_back(Frame{whole, false});
}

void CSnapshotSurvey::OnKey(const wchar_t* name, bool owned) {
  const bool insideOwned = frames_.back().owned;
  Frame frame{Below(name), insideOwned || owned};
  // Under an owned key the enclosing saved tree already covers this one.
  if (!insideOwned) {
    Note(owned ? snapshot_.SaveTree(root_, frame.path, 0) : snapshot_.SaveKeyPresence(root_, frame.path, 0));
  }
  frames_.push_back(std::move(frame));
}

void CSnapshotSurvey::OnKeyEnd() {
  // The root frame is never popped, so back() stays valid.
  if (frames_.size() > 1) frames_.pop_back();
}

void CSnapshotSurvey::OnValue(const wchar_t* name) {
  if (!frames_.back().owned) Note(snapshot_.SaveValue(root_, frames_.back().path, name, 0));
}

void CSnapshotSurvey::OnRemoveTree(const wchar_t* name) {
  if (!frames_.back().owned) Note(snapshot_.SaveTree(root_, Below(name), 0));
}
