#include "launcher/parsed_address.h"

#include "base/bstr.h"

ComPtr<IUri> parse_address(const std::wstring& text, DWORD flags) {
  ComPtr<IUri> uri;
  // A refused parse hands out nothing of ours to release.
  if (FAILED(CreateUri(text.c_str(), flags, 0, uri.put()))) (void)uri.detach();
  return uri;
}

std::wstring address_part(IUri* uri, Uri_PROPERTY property) {
  Bstr value;
  if (uri->GetPropertyBSTR(property, value.put(), 0) != S_OK) return std::wstring();
  return value.str();
}
