#!/usr/bin/env bash
# Builds and tests the Linux and the Windows program, then writes the release
# artefacts side by side into build/release: the Debian package, the Windows
# zip and SHA256SUMS. Needs what the `default` and `windows` presets need
# (see README.md).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset default
cmake --workflow --preset windows

release=build/release
rm -rf "$release"
mkdir -p "$release"
# Fresh package directories, so no package of an older version is taken.
rm -rf build/default/packages build/windows/packages
cpack --preset default >/dev/null
cpack --preset windows >/dev/null

# Exactly one package of each kind, or the release is wrong.
take_one() {
    local found=("$@")
    if [ "${#found[@]}" -ne 1 ] || [ ! -f "${found[0]}" ]; then
        echo "release: expected one package, found: ${found[*]}" >&2
        exit 1
    fi
    mv "${found[0]}" "$release/"
}
shopt -s nullglob
take_one build/default/packages/brimwell_*.deb
take_one build/windows/packages/brimwell-*-win32.zip
(cd "$release" && sha256sum -- *.deb *.zip > SHA256SUMS)
echo "release: $release"
ls -l "$release"
