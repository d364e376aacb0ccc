#include "launcher/parsed_address.h"

#include <new>

#include "base/bstr.h"

ComPtr<IUri> parse_address(const std::wstring& text, DWORD flags) {
  ComPtr<IUri> uri;
  const HRESULT hr = CreateUri(text.c_str(), flags, 0, uri.put());
  // A refused parse hands out nothing of ours to release.
  if (FAILED(hr)) (void)uri.detach();
  // A parser without memory gave no verdict on the address.
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  return uri;
}

std::wstring address_part(IUri* uri, Uri_PROPERTY property) {
  Bstr value;
  if (uri->GetPropertyBSTR(property, value.put(), 0) != S_OK) return std::wstring();
  return value.str();
}
