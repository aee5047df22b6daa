#!/usr/bin/env bash
# Checks what a fresh clone's CI can run of the README: its first two command
# lines are the build-and-start and `bash .ci/run` lines, and the build's part
# of the first works on BUILD_DIR; every relative link leads to a file (and
# heading) that exists; its install-into-a-prefix command, run into a
# temporary prefix, makes every file the README names below that prefix; the
# archive it names is the one the package target makes, and holds what it
# says; the scripts it runs with bash exist; and the program of its wine
# command is there, when wine is installed.
# Usage: check_readme.sh BUILD_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 64; }
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
readme="$root/README.md"
cmake_command=${CMAKE:-cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*" >&2; }
check() {  # check WHAT COMMAND...: one check, passed when COMMAND succeeds
  local what=$1
  shift
  if "$@"; then pass; else fail "$what"; fi
}

# The README's command lines: those of its indented code blocks, in order.
mapfile -t commands < <(sed -n 's/^    \(.*\)$/\1/p' "$readme")

# The same words with the README's build folder and add-on's folder put where
# this check keeps them: a word `build`, a path below `./build/` or `build/`,
# and the prefix's path.
addon_folder=
temporary_prefix="$work/addon"
localised=()
localise() {  # localise COMMAND-LINE: its words, in `localised`, sudo dropped
  local words=() word
  read -r -a words <<<"${1%%#*}"
  [ "${words[0]:-}" != sudo ] || words=("${words[@]:1}")
  localised=()
  for word in "${words[@]}"; do
    case $word in
    build) word=$build ;;
    ./build/* | build/*) word="$build/${word#*build/}" ;;
    esac
    if [ -n "$addon_folder" ] && [[ $word == "$addon_folder"* ]]; then
      word="$temporary_prefix${word#"$addon_folder"}"
    fi
    localised+=("$word")
  done
}

# 1. The first two command lines, exactly; the build's part of the first on
# BUILD_DIR (its configure would turn this folder's tests off, and the
# program it starts waits for keys: its file is asked for its version).
build_and_start='cmake -S . -B build -DZORLA_TESTS=OFF && cmake --build build --target zorlacfg -j && ./build/zorlacfg.exe'
check "the README's first command line is not the build-and-start line: ${commands[0]:-none}" \
  test "${commands[0]:-}" = "$build_and_start"
check "the README's second command line is not 'bash .ci/run': ${commands[1]:-none}" \
  test "${commands[1]:-}" = "bash .ci/run"
if [ "${commands[0]:-}" = "$build_and_start" ]; then
  first_parts=()
  while IFS= read -r part; do first_parts+=("$part"); done < <(sed 's/ && /\n/g' <<<"${commands[0]}")
  localise "${first_parts[1]}"
  if "${localised[@]}" >"$work/build.log" 2>&1; then
    pass
  else
    fail "the build-and-start line's build fails in $build: ${localised[*]}: $(tail -20 "$work/build.log")"
  fi
  localise "${first_parts[2]}"
  check "the build-and-start line's program does not answer --version: ${localised[0]}" \
    "${localised[0]}" --version >/dev/null
fi

# 2. Every relative link, inline or by reference, leads to a file that exists,
# and its anchor to a heading there (named as GitHub names headings).
headings_of() {  # the anchors of a Markdown file's headings, a line each
  awk '/^```/ { fenced = !fenced; next } !fenced && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
    tr 'A-Z' 'a-z' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}
mapfile -t links < <(grep -o '\](\([^)]*\))' "$readme" | sed 's/^](\(.*\))$/\1/'
                     sed -n 's/^\[[^]]*\]: *\([^ ]*\).*$/\1/p' "$readme")
for link in "${links[@]}"; do
  case $link in http://* | https://* | mailto:*) continue ;; esac
  target=${link%%#*}
  anchor=
  [[ $link != *'#'* ]] || anchor=${link#*#}
  file="$readme"
  if [ -n "$target" ]; then
    file="$root/$target"
    if [ ! -e "$file" ]; then
      fail "the README links $link: no such file"
      continue
    fi
  fi
  if [ -n "$anchor" ] && [[ $file == *.md ]]; then
    check "the README links $link: no such heading in ${target:-README.md}" \
      grep -qxF -- "$anchor" <(headings_of "$file")
  else
    pass
  fi
done

# 3. The installs into a prefix, as the README gives them, into a temporary
# prefix (the first one's folder); every path the README names below that
# folder is then there.
install_lines=()
for line in "${commands[@]}"; do
  [[ $line != *"cmake --install "* ]] || install_lines+=("$line")
done
installed=no
for line in "${install_lines[@]}"; do
  if [[ $line != *"cmake --install build --prefix "* ]]; then
    fail "the README's install command installs no build into a prefix: $line"
    continue
  fi
  folder=$(sed 's/.*--prefix \([^ ]*\).*/\1/' <<<"$line")
  [ -n "$addon_folder" ] || addon_folder=${folder%/}
  [ "${folder%/}" = "$addon_folder" ] || continue
  localise "$line"
  if "${localised[@]}" >"$work/install.log" 2>&1; then
    pass
    installed=yes
  else
    fail "the README's install command fails: ${localised[*]}: $(cat "$work/install.log")"
  fi
done
if [ ${#install_lines[@]} -eq 0 ]; then
  fail "the README gives no 'cmake --install build --prefix FOLDER' command"
elif [ $installed = yes ]; then
  # The folder's owner and mode, where the README sets them (chown as root
  # only: another user cannot give a folder away).
  for line in "${commands[@]}"; do
    [[ $line == *"chmod "*" $addon_folder"* ]] || continue
    while IFS= read -r part; do
      localise "$part"
      case ${localised[0]} in
      chmod) check "the README's '$part' fails on the installed folder" "${localised[@]}" ;;
      chown) [ "$(id -u)" != 0 ] || check "the README's '$part' fails on the installed folder" "${localised[@]}" ;;
      esac
    done < <(sed 's/ && /\n/g' <<<"$line")
  done
  mapfile -t named < <(grep -o -- "$addon_folder/[A-Za-z0-9._/-]*" "$readme" | sort -u)
  for path in "${named[@]}"; do
    check "the README names $path, which the install does not make" \
      test -e "$temporary_prefix${path#"$addon_folder"}"
  done
  # The program of each run command the README gives answers.
  for line in "${commands[@]}"; do
    [[ $line == *"$addon_folder/zorlacfg.exe" ]] || continue
    localise "$line"
    program=${localised[${#localised[@]} - 1]}
    check "the program of the README's '$line' does not answer --version" \
      "$program" --version >/dev/null
  done
  check "the installed zorlacfg.md is not this README" \
    cmp -s "$temporary_prefix/zorlacfg.md" "$readme"
fi

# 4. The archives the README names: the package target's own name for this
# system, and the version of the Windows one; what it holds, all named.
if [ ! -f "$build/CPackConfig.cmake" ]; then
  fail "$build holds no CPackConfig.cmake: the archive is not checked"
else
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  made_name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  named_tgz=$(grep -o 'zorlacfg-[A-Za-z0-9._-]*\.tar\.gz' "$readme" | sort -u | paste -sd ' ')
  named_zip=$(grep -o 'zorlacfg-[A-Za-z0-9._-]*\.zip' "$readme" | sort -u | paste -sd ' ')
  check "the README names the Windows archive '$named_zip', not zorlacfg-$version-windows.zip" \
    test "$named_zip" = "zorlacfg-$version-windows.zip"
  if [ "$(uname -s)-$(uname -m)" = Linux-x86_64 ]; then
    check "the README names the archive '$named_tgz'; the package target makes $made_name.tar.gz" \
      test "$named_tgz" = "$made_name.tar.gz"
  else
    check "the README names the archive '$named_tgz', not one of version $version" \
      test "${named_tgz#zorlacfg-"$version"-}" != "$named_tgz"
  fi
  cpack_command="$(dirname "$(command -v "$cmake_command")")/cpack"
  if (cd "$work" && "$cpack_command" --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null); then
    pass
    mapfile -t members < <(tar -tzf "$work/package/$made_name.tar.gz" | grep -v '/$')
    for member in "${members[@]}"; do
      check "the archive holds $member, which the README does not name" \
        grep -qF -- "\`$member\`" "$readme"
    done
  else
    fail "cpack failed on $build"
  fi
fi

# 5. The scripts the README runs with bash are there.
for line in "${commands[@]}"; do
  [[ $line == "bash "* ]] || continue
  script=$(awk '{ print $2 }' <<<"$line")
  check "the README runs '$line': no such script" test -f "$root/$script"
done

# 6. The wine command's program (on Debian 12, /usr/lib/wine/wine64: wine64
# is not on PATH there), when wine is installed.
wine_line=
for line in "${commands[@]}"; do
  if [[ $line == *WINEPREFIX=* ]]; then wine_line=$line; break; fi
done
if [ -z "$wine_line" ]; then
  fail "the README gives no wine command"
elif ! command -v wine >/dev/null 2>&1 && ! command -v wine64 >/dev/null 2>&1 && [ ! -e /usr/lib/wine/wine64 ]; then
  echo "wine is not installed: the README's wine command is not checked"
else
  read -r -a words <<<"$wine_line"
  wine_program=
  for word in "${words[@]}"; do
    if [[ ! $word =~ ^[A-Z_]+= ]]; then wine_program=$word; break; fi
  done
  if [[ $wine_program == */* ]]; then
    check "the README's wine command runs $wine_program, which is not here" test -x "$wine_program"
  else
    check "the README's wine command runs $wine_program, which is not on PATH" command -v "$wine_program" >/dev/null
  fi
fi

echo "README: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
