#!/usr/bin/env python3
"""Writes the Windows Installer source (WiX, for wixl) of one build.

The control's registration goes into the installer's registry table, taken
at build time from what the library itself carries: the registry scripts in
its resources (the generated .rgs files), its identifiers and its interface
definition. The installer then writes, repairs and removes exactly those
values itself; the library's self-registration is never called.

Keys that 64-bit Windows shares between the 32- and 64-bit registry views
(the ProgIDs, the type library's own key) go into one component whose
identifier both packages share, so the installer counts the packages that
use it and removes the keys with the last one.

usage: wix_from_scripts.py ARCH VERSION DLL GENERATED_DIR OUTPUT.wxs
"""
import re
import sys
import uuid
from xml.sax.saxutils import quoteattr

# Keys directly below a classes root that each registry view keeps apart.
PER_VIEW_KEYS = {"clsid", "interface", "directshow", "media type", "mediafoundation", "wow6432node"}
# The automation runtime's proxies: the typelib marshaler for dual and
# automation interfaces, the dispatch proxy for dispatch interfaces.
TYPELIB_MARSHALER = "{00020424-0000-0000-C000-000000000046}"
DISPATCH_PROXY = "{00020420-0000-0000-C000-000000000046}"
FILE_ID = "Tessavo1.dll"


class ScriptError(Exception):
    pass


def tokens(text):
    """The script's tokens: quoted texts ('' is a quote) and runs of non-blanks."""
    i, n = 0, len(text)
    while i < n:
        if text[i] in " \t\r\n":
            i += 1
        elif text[i] == "'":
            value, i = [], i + 1
            while True:
                if i >= n:
                    raise ScriptError("unterminated quoted text")
                if text[i] == "'":
                    if i + 1 < n and text[i + 1] == "'":
                        value.append("'")
                        i += 2
                        continue
                    i += 1
                    break
                value.append(text[i])
                i += 1
            yield "".join(value)
        else:
            j = i
            while j < n and text[j] not in " \t\r\n":
                j += 1
            yield text[i:j]
            i = j


def registry_rows(text, module):
    """(key path below the root, value name or None, msi value) for every
    value a registration of `text` writes; a key without values gives one
    row with name "*" (created, and removed on uninstall)."""
    text = re.sub("%MODULE%|%MODULE_RAW%", lambda _: module.replace("'", "''"), text, flags=re.I)
    if "%" in text:
        raise ScriptError("a replacement the installer cannot know: " + text[text.index("%"):][:40])
    stream = list(tokens(text))
    rows, pos = [], 0

    def take():
        nonlocal pos
        if pos >= len(stream):
            raise ScriptError("script ends early")
        pos += 1
        return stream[pos - 1]

    def value_of():
        kind, literal = take().lower(), take()
        if kind == "s":
            # A formatted value starting with '#' would read as a number.
            return "#" + literal if literal.startswith("#") else literal
        if kind == "d":
            return "#" + str(int(literal, 0))
        raise ScriptError("value type the installer source does not take: " + kind)

    def block(path):
        while True:
            word = take()
            if word == "}":
                return
            if word.lower() in ("forceremove", "noremove"):
                word = take()
            if word.lower() == "delete":
                raise ScriptError("'Delete' has no installer form")
            if word.lower() == "val":
                name = take()
                if take() != "=":
                    raise ScriptError("value without assignment")
                rows.append((path, name, value_of()))
                continue
            key = path + "\\" + word if path else word
            wrote = False
            if stream[pos] == "=":
                take()
                rows.append((key, None, value_of()))
                wrote = True
            if pos < len(stream) and stream[pos] == "{":
                take()
                before = len(rows)
                block(key)
                wrote = wrote or len(rows) > before
            if not wrote:
                rows.append((key, "*", None))

    while pos < len(stream):
        root = take()
        if root.upper() not in ("HKCR", "HKEY_CLASSES_ROOT"):
            raise ScriptError("only the classes root has a per-machine installer form: " + root)
        if take() != "{":
            raise ScriptError("root without block")
        block("")
    # "NoRemove" keys that only hold others (CLSID) are not the installer's.
    keyed = {r[0] for r in rows if r[1] != "*"}
    return [r for r in rows if not (r[1] == "*" and any(k.startswith(r[0] + "\\") for k in keyed))]


def type_library_rows(idl, arch):
    """What registering the type library writes: (shared?, key, name, value)."""
    library = re.search(r"uuid\(([0-9A-Fa-f-]+)\)\s*,\s*version\((\d+)\.(\d+)\)\s*,\s*lcid\((0x[0-9A-Fa-f]+|\d+)\)"
                        r"\s*\]\s*library\s+(\w+)", idl)
    if not library:
        raise ScriptError("no library block in the interface definition")
    libid = "{" + library.group(1).upper() + "}"
    version = "%s.%s" % (library.group(2), library.group(3))
    lcid = "%x" % int(library.group(4), 0)
    base = "TypeLib\\%s\\%s" % (libid, version)
    rows = [(True, base, None, library.group(5)),
            (True, base + "\\FLAGS", None, "0"),
            # The library names no help file: the key, without a folder that
            # would differ between the two packages sharing it.
            (True, base + "\\HELPDIR", "*", None),
            (False, base + "\\%s\\%s" % (lcid, "win64" if arch == "x86_64" else "win32"), None, "[#%s]" % FILE_ID)]
    for attrs, kind, name in re.findall(r"\[([^\[\]]*)\]\s*(interface|dispinterface)\s+(\w+)", idl):
        declared = re.search(r"uuid\(([0-9A-Fa-f-]+)\)", attrs)
        if not declared:  # a coclass naming its interfaces
            continue
        iid = "{" + declared.group(1).upper() + "}"
        automation = kind == "dispinterface" or re.search(r"\b(dual|oleautomation)\b", attrs)
        if not automation:
            continue
        proxy = DISPATCH_PROXY if kind == "dispinterface" else TYPELIB_MARSHALER
        key = "Interface\\" + iid
        rows += [(False, key, None, name),
                 (False, key + "\\ProxyStubClsid", None, proxy),
                 (False, key + "\\ProxyStubClsid32", None, proxy),
                 (False, key + "\\TypeLib", None, libid),
                 (False, key + "\\TypeLib", "Version", version)]
    return rows


def is_shared(key):
    return key.split("\\", 1)[0].lower() not in PER_VIEW_KEYS


def registry_value(key, name, value, key_path=False):
    attributes = ['Root="HKCR"', "Key=" + quoteattr(key), 'Type="string"']
    if name is not None:
        attributes.append("Name=" + quoteattr(name))
    attributes.append("Value=" + quoteattr(value if value is not None else ""))
    if key_path:
        attributes.append('KeyPath="yes"')
    return "<RegistryValue %s/>" % " ".join(attributes)


def main(arch, version, dll, generated, output):
    read = lambda name: open("%s/%s" % (generated, name), encoding="latin-1").read()
    appid = re.search(r'TESSAVO_APPID_TESSAVO1_TEXT L"\{([0-9A-F-]+)\}"', read("guid_text.h")).group(1)
    namespace = uuid.UUID(appid)
    guid = lambda what: str(uuid.uuid5(namespace, what)).upper()

    rows = []
    for script in ("Tessavo1.rgs", "TessavoCtrl.rgs"):
        rows += [(is_shared(key), key, name, value)
                 for key, name, value in registry_rows(read(script), "[#%s]" % FILE_ID)]
    rows += type_library_rows(read("Tessavo1.idl"), arch)

    win64 = "yes" if arch == "x86_64" else "no"
    shared = [registry_value(k, n, v, i == 0) for i, (_, k, n, v) in enumerate(r for r in rows if r[0])]
    own = [registry_value(k, n, v) for s, k, n, v in rows if not s]
    indent = "\n" + " " * 12
    bits = "64-bit" if arch == "x86_64" else "32-bit"
    wxs = f"""<?xml version="1.0" encoding="utf-8"?>
<!-- Generated by packaging/wix_from_scripts.py from the library's registry
     scripts, identifiers and interface definition; do not edit. -->
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Tessavo launcher control ({bits})" Language="1033" Version="{version}"
           Manufacturer="Tessavo" UpgradeCode="{guid('upgrade/' + arch)}">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Description="Tessavo launcher control {version} ({bits})" Manufacturer="Tessavo"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of the Tessavo launcher control is already installed."/>
    <Media Id="1" Cabinet="Tessavo1.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="{'ProgramFiles64Folder' if arch == 'x86_64' else 'ProgramFilesFolder'}">
        <Directory Id="INSTALLDIR" Name="Tessavo1">
          <Component Id="Server" Guid="{guid('server/' + arch)}" Win64="{win64}">
            <File Id="{FILE_ID}" Name="Tessavo1.dll" Source={quoteattr(dll)} KeyPath="yes"/>
            {indent.join(own)}
          </Component>
          <Component Id="SharedClassKeys" Guid="{guid('shared-class-keys')}" Win64="{win64}">
            {indent.join(shared)}
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Control" Title="Tessavo launcher control" Level="1">
      <ComponentRef Id="Server"/>
      <ComponentRef Id="SharedClassKeys"/>
    </Feature>
  </Product>
</Wix>
"""
    with open(output, "w", encoding="utf-8") as out:
        out.write(wxs)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    try:
        main(*sys.argv[1:])
    except ScriptError as error:
        sys.exit("wix_from_scripts.py: " + str(error))
