# Sourced by the release tests after setting root_build: they need the
# packaging tools and both architectures' builds, and report themselves
# skipped (77) without them.
for tool in gcab wixl osslsigncode openssl; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps.sh installs it)"; exit 77; }
done
for a in i686 x86_64; do
  [ -f "$root_build/$a/bin/Tessavo1.dll" ] || { echo "SKIP: $root_build/$a is not built"; exit 77; }
done
