#pragma once
// A browser-like host for one control on one page: it embeds the object as
// a browser does for <object classid="clsid:...">, gives it a client site
// whose container moniker is the page's address, and runs the page's script
// in the platform's JScript engine with the control as a named item.
// Call from a single-threaded apartment; the host pumps nothing itself.
#include <windows.h>
#include <activscp.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include "base/com_ptr.h"

namespace testing_support {

// One persistence interface the host asked the control for, and the answer.
struct PersistenceProbe {
  const wchar_t* name;
  HRESULT answer;
};

// What the host learned while embedding the control.
struct EmbedReport {
  HRESULT created = E_FAIL;                    // CoCreateInstance
  HRESULT safety_query = E_FAIL;               // GetInterfaceSafetyOptions(IID_IDispatch)
  DWORD safety_supported = 0;
  DWORD safety_enabled = 0;
  HRESULT safety_set = E_FAIL;                 // safe for untrusted callers on IID_IDispatch
  std::vector<PersistenceProbe> persistence;  // in the order a browser tries them
  HRESULT site_set = E_FAIL;                   // IObjectWithSite::SetSite
};

class PageHost {
 public:
  explicit PageHost(std::wstring page_address);
  // Closes whatever is still open.
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Creates the control and prepares it as a browser does; a control that is
  // not safe for untrusted callers, or refuses initialisation, is dropped
  // again and the failure returned.
  HRESULT Embed(REFCLSID clsid);
  // Hands the embedded control to a new JScript engine as `item_name` and
  // runs `script`. A script error makes this fail; error() describes it.
  HRESULT Run(const std::wstring& item_name, const std::wstring& script);
  // The value of a global variable of the page's script after Run.
  HRESULT Global(const std::wstring& name, VARIANT* value) const;
  // Closes the engine, clears the control's site and releases the control.
  void Close();

  const EmbedReport& report() const { return report_; }
  const std::wstring& error() const;
  const std::wstring& page_address() const { return page_address_; }
  IUnknown* control() const { return control_.get(); }
  // The host's client site as the control holds it, and the references
  // others hold on it (0 once the control let it go).
  IOleClientSite* site() const;
  ULONG site_references() const;

 private:
  class ClientSite;
  class ScriptSite;

  HRESULT CheckSafety();
  HRESULT InitializeState();

  std::wstring page_address_;
  EmbedReport report_;
  ComPtr<IUnknown> control_;
  ComPtr<ClientSite> site_;
  ComPtr<IActiveScript> engine_;
  ComPtr<ScriptSite> script_site_;
};

}  // namespace testing_support
