# Shell helpers for tests that drive both builds with the platform's own
# programs in the test prefix, over the scripts' Wine layer. Sourced; the
# caller sets `root` (source tree) and `prefix` (Wine prefix).
# shellcheck shell=bash

# shellcheck source=../../scripts/wine.sh
. "$root/scripts/wine.sh"
wine_use_prefix "$prefix"

# The same identifiers the library carries, read from the one place they live.
guid_of() { sed -n "s/^set($1 *\([0-9A-F-]*\))/\1/p" "$root/resources/guids.cmake"; }
clsid=$(guid_of TESSAVO_CLSID_TESSAVOCTRL)
libid=$(guid_of TESSAVO_LIBID_TESSAVO1LIB)
iid=$(guid_of TESSAVO_IID_ITESSAVOCTRL)
diid=$(guid_of TESSAVO_DIID_ITESSAVOCTRLEVENTS)

fail() { echo "FAIL: $*" >&2; exit 1; }

# The script hosts register their own type libraries on first use; run them
# once so that a snapshot taken afterwards sees only our changes.
warm_up_script_hosts() {
  local js="$prefix/drive_c/tessavo-warm-up.js"
  echo 'WScript.Echo("ready");' >"$js"
  run i686 cscript.exe //nologo 'C:\tessavo-warm-up.js' >/dev/null
  run x86_64 cscript.exe //nologo 'C:\tessavo-warm-up.js' >/dev/null
  rm -f "$js"
}

# export_key KEY: KEY exported to C:\tessavo-snapshot.reg; fails only when
# the key is not there (an export that fails now and then is tried again).
export_key() {
  local attempt
  for attempt in 1 2 3; do
    run x86_64 reg.exe export "$1" 'C:\tessavo-snapshot.reg' /y >/dev/null 2>&1 && return 0
    run x86_64 reg.exe query "$1" >/dev/null 2>&1 || return 1
    echo "export of $1 failed (attempt $attempt)" >&2
  done
  fail "reg export $1"
}

# snapshot FILE: the machine's classes (both views: the 32-bit one lies in
# Wow6432Node) and the current user's, as text. HELPDIR is left out: the
# type library keeps one for both views, written by whichever build
# registered last. So are the installer's own bookkeeping keys while they
# hold nothing: the first msiexec run in a prefix makes them and they stay;
# a product left behind still shows below them.
snapshot() {
  local part
  : >"$1"
  for part in 'HKLM\Software\Classes' 'HKCU\Software\Classes'; do
    if ! export_key "$part"; then
      echo "absent: $part" >>"$1"
      continue
    fi
    iconv -f UTF-16 -t UTF-8 "$prefix/drive_c/tessavo-snapshot.reg" | tr -d '\r' |
      awk '/\\HELPDIR\]$/ { skip = 1; print; next } skip && /^@=/ { skip = 0; next } { skip = 0; print }' |
      awk 'held != "" { if ($0 != "") print held; held = ""; if ($0 == "") next }
           /^\[HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer(\\(Features|Products|UpgradeCodes))?\]$/ { held = $0; next }
           { print }
           END { if (held != "") print held }' >>"$1"
  done
  rm -f "$prefix/drive_c/tessavo-snapshot.reg"
}

# expect_registered SNAPSHOT WHAT: the snapshot shows the control's class
# key, both ProgIDs and the type library, so it did see our keys.
expect_registered() {
  local key
  for key in "\\CLSID\\{$clsid}]" '\Tessavo1.TessavoCtrl]' '\Tessavo1.TessavoCtrl.1]' "\\TypeLib\\{$libid}]"; do
    grep -qiF "$key" "$1" || fail "$2: the snapshot shows no key ending in $key"
  done
}

# remove_leftovers: what a test killed before its clean-up may have left:
# installed packages of ours (by their uninstall entries), then every key of
# ours, by identity, in both views of the machine's classes and the user's.
remove_leftovers() {
  local arch product part view key
  for arch in i686 x86_64; do
    for product in $(run "$arch" reg.exe query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s \
                       2>/dev/null | tr -d '\r' |
                     awk '/^HKEY_/ { key = $0; sub(/.*\\/, "", key) }
                          /DisplayName +REG_SZ +Tessavo launcher control/ { print key }'); do
      echo "removing a package left installed: $product ($arch)" >&2
      run "$arch" msiexec.exe /x "$product" /qn >/dev/null 2>&1 || true
    done
  done
  for part in 'HKLM\Software\Classes' 'HKCU\Software\Classes'; do
    for view in 32 64; do
      for key in "CLSID\\{$clsid}" 'Tessavo1.TessavoCtrl' 'Tessavo1.TessavoCtrl.1' "TypeLib\\{$libid}" \
                 "Interface\\{$iid}" "Interface\\{$diid}"; do
        run x86_64 reg.exe query "$part\\$key" /reg:$view >/dev/null 2>&1 || continue
        echo "removing a key left registered: $part\\$key (view $view)" >&2
        run x86_64 reg.exe delete "$part\\$key" /reg:$view /f >/dev/null 2>&1 || true
      done
    done
  done
}

# Lines of a snapshot that name anything of ours.
ours_in() {
  grep -i -e "$clsid" -e "$libid" -e "$iid" -e "$diid" -e 'Tessavo1\.TessavoCtrl' -e 'Classes\\tessavo\]' \
    -e 'Classes\\tessavo\\' "$1" || true
}

# clean_start SNAPSHOT: a snapshot with nothing of ours in it; what an
# earlier, killed run left is removed first.
clean_start() {
  snapshot "$1"
  [ -n "$(ours_in "$1")" ] || return 0
  echo "registrations of an earlier run are left; removing them" >&2
  remove_leftovers
  snapshot "$1"
  [ -z "$(ours_in "$1")" ] || { ours_in "$1" >&2; fail "registered before the test, and it could not be removed"; }
}

# expect_same_registry BEFORE AFTER WHAT
expect_same_registry() {
  if ! diff -u "$1" "$2" >"$2.diff"; then
    head -n 60 "$2.diff" >&2
    fail "$3"
  fi
}

# drive_control ARCH WORK_DIR: the JScript client of ARCH creates the control
# by its ProgIDs and drives every member against an install record written
# in that build's registry view; the client it launches reports its start.
drive_control() {
  local arch=$1 dir=$2 bin="$root_build/$1/bin" record="TessavoReleaseTest$$"
  local wdir output had_records=0
  mkdir -p "$dir/bin"
  cp "$bin/QuendalorClient.exe" "$dir/bin/client.exe"
  rm -f "$dir/sample_client.log"
  wdir=$(win_path "$dir")
  has_install_records "$arch" && had_records=1
  write_install_record "$arch" "$record" "$wdir\\bin\\client.exe" "$wdir" "7.1 build 5"
  output=$(run "$arch" cscript.exe //nologo "$(win_path "$root/tests/server/scripts/control_client.js")" \
    "$record" bin/client.exe "7.1 build 5" 2.5.0.13 "-server eu1" | tr -d '\r')
  remove_install_record "$arch" "$record" "$had_records"
  echo "$output"
  # cscript ends with 0 even after a script error: the closing line decides.
  # (Here-strings, not pipes: grep -q stops at its match, and under pipefail
  # the writer's broken pipe would fail the check now and then.)
  grep -q '^jscript client: [0-9]* checks, 0 failures$' <<<"$output" || fail "[$arch] the script client failed"
  case $arch in
    i686) grep -q '^architecture: x86$' <<<"$output" || fail "[$arch] not the 32-bit script host" ;;
    *) grep -q '^architecture: AMD64$' <<<"$output" || fail "[$arch] not the 64-bit script host" ;;
  esac
  for _ in $(seq 1 100); do
    [ -s "$dir/sample_client.log" ] && return 0
    sleep 0.2
  done
  fail "[$arch] the launched client never reported its start"
}

# drive_link ARCH WORK_DIR: a tessavo: link opened through ARCH's command
# interpreter ("start", as a browser hands a link to the system) starts the
# client of a consenting record, written in the 32-bit registry view where
# links read records, with the record's listed argument in its folder.
drive_link() {
  local arch=$1 dir=$2 bin="$root_build/$1/bin" record="TessavoLinkTest$$"
  local key="HKLM\\SOFTWARE\\Quendalor\\$record" wdir had_root=0
  mkdir -p "$dir/bin"
  cp "$bin/QuendalorClient.exe" "$dir/bin/client.exe"
  rm -f "$dir/sample_client.log"
  wdir=$(win_path "$dir")
  # The 32-bit reg.exe writes the 32-bit view.
  run i686 reg.exe query 'HKLM\SOFTWARE\Quendalor' >/dev/null 2>&1 && had_root=1
  run i686 reg.exe add "$key" /v start /d "$wdir\\bin\\client.exe" /f >/dev/null
  run i686 reg.exe add "$key" /v work_path /d "$wdir" /f >/dev/null
  run i686 reg.exe add "$key" /v version /d "7.1" /f >/dev/null
  run i686 reg.exe add "$key" /v link_launch /t REG_DWORD /d 1 /f >/dev/null
  run i686 reg.exe add "$key" /v link_arguments /t REG_MULTI_SZ /d '-server eu1' /f >/dev/null
  run "$arch" cmd.exe /c start "" "tessavo://launch/$record?argument=-server%20eu1" >/dev/null 2>&1 || true
  local waited
  for waited in $(seq 1 150); do
    [ -s "$dir/sample_client.log" ] && break
    sleep 0.2
  done
  run i686 reg.exe delete "$key" /f >/dev/null
  [ $had_root = 1 ] || run i686 reg.exe delete 'HKLM\SOFTWARE\Quendalor' /f >/dev/null
  [ -s "$dir/sample_client.log" ] || fail "[$arch] a link started no client"
  grep -q '^  parameters: -server eu1'$'\r''*$' "$dir/sample_client.log" ||
    { cat "$dir/sample_client.log" >&2; fail "[$arch] the link's client got other parameters"; }
  echo "link [$arch]: started the client with its listed argument"
}
