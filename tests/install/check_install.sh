#!/usr/bin/env bash
# Installs a built tree into temporary prefixes and checks what lands where:
# the program at the prefix itself (the add-on's folder), the manual page
# under share/man/man1, readable with man -l; and an install without --prefix
# refused; and the archive of the package target unpacks and runs.
# Usage: check_install.sh CMAKE BUILD_DIR
set -euo pipefail
cmake_command=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Without --prefix the install is refused and writes nothing; DESTDIR keeps
# an install that fails to refuse away from the real /usr/local.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if [ "$configured" = /usr/local ]; then
  if refusal=$(DESTDIR="$work/default" "$cmake_command" --install "$build" 2>&1); then
    fail "an install without --prefix went through: $refusal"
  fi
  # CMake wraps the message: its words are compared, not its lines.
  grep -q -- "--prefix /opt/bbs/zorla" <<<"$(tr -s ' \n' '  ' <<<"$refusal")" ||
    fail "the refusal does not name the prefix to give: $refusal"
  [ ! -e "$work/default" ] || fail "an install without --prefix wrote: $(find "$work/default" | head -5)"
else
  echo "configured with the prefix $configured: the refusal of the default prefix is not checked"
fi

"$cmake_command" --install "$build" --prefix "$work/addon" >/dev/null
[ -x "$work/addon/zorlacfg.exe" ] || fail "zorlacfg.exe is not in the prefix"
cmp -s "$work/addon/zorlacfg.exe" "$build/zorlacfg.exe" || fail "the installed program differs from the built one"
page="$work/addon/share/man/man1/zorlacfg.exe.1"
[ -f "$page" ] || fail "no manual page at share/man/man1"
version=$("$work/addon/zorlacfg.exe" --version)
[ "$version" = "zorlacfg.exe (Zorla's Bistro CONFIG) 1.2" ] || fail "installed program says: $version"

# A system prefix, staged as a package build would.
DESTDIR="$work/stage" "$cmake_command" --install "$build" --prefix /usr >/dev/null
[ -f "$work/stage/usr/share/man/man1/zorlacfg.exe.1" ] || fail "no manual page under /usr/share/man/man1"

if command -v man >/dev/null 2>&1; then
  shown=$(MANPAGER=cat MANWIDTH=80 man -l "$page" 2>&1) || fail "man -l failed: $shown"
  grep -q "^NAME" <<<"$shown" || fail "man -l shows no NAME section: $shown"
  grep -q "zorlacfg.exe - set up Zorla's Bistro" <<<"$(tr -s ' ' <<<"$shown")" || fail "man -l shows: $shown"
  grep -q "^EXIT STATUS" <<<"$shown" || fail "man -l shows no EXIT STATUS section"
else
  echo "man is not installed: the page's rendering is not checked"
fi
# The archive that a SysOp unpacks into the add-on's folder: the program,
# its manual page and the README, at the top of the archive.
cpack_command="$(dirname "$cmake_command")/cpack"
(cd "$work" && "$cpack_command" --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null) || fail "cpack failed"
archive=$(ls "$work/package"/zorlacfg-*.tar.gz) || fail "no .tar.gz made"
mkdir "$work/unpacked"
tar -xzf "$archive" -C "$work/unpacked"
for name in zorlacfg.exe zorlacfg.md share/man/man1/zorlacfg.exe.1; do
  [ -f "$work/unpacked/$name" ] || fail "the archive holds no $name: $(tar -tzf "$archive" | tr '\n' ' ')"
done
version=$("$work/unpacked/zorlacfg.exe" --version)
[ "$version" = "zorlacfg.exe (Zorla's Bistro CONFIG) 1.2" ] || fail "the unpacked program says: $version"
echo "installed and readable, and the archive unpacks and runs"
