#!/usr/bin/env bash
# Formats every C and C++ source of the project with clang-format by the one
# .clang-format at the root.
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   changes nothing; lists the files that differ
#                               from their format (exit code 1 if any)
#   scripts/format.sh [--check] FILE...   only these files
set -euo pipefail
cd "$(dirname "$0")/.."

check=
case "${1:-}" in
  --check) check=1; shift ;;
  -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
  -*) echo "unknown option: $1" >&2; exit 2 ;;
esac

. scripts/lib/require-packages.sh
command -v clang-format >/dev/null || command -v clang-format-14 >/dev/null || install_packages_or_stop clang-format
clang_format=$(command -v clang-format || command -v clang-format-14)

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp' '*.cc')
  else
    mapfile -t files < <(find . \( -name 'build*' -o -name dist -o -name .git \) -prune -o \
      \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' -o -name '*.cc' \) -type f -print | sed 's|^\./||' | sort)
  fi
fi

if [ -z "$check" ]; then
  "$clang_format" -i --style=file -- "${files[@]}"
  echo "formatted ${#files[@]} files"
  exit 0
fi

differing=()
for file in "${files[@]}"; do
  if ! "$clang_format" --style=file "$file" | cmp -s - "$file"; then
    differing+=("$file")
    echo "needs formatting: $file ($("$clang_format" --style=file "$file" | diff "$file" - | grep -c '^[<>]') lines differ)"
  fi
done
echo "${#differing[@]} of ${#files[@]} files differ from their format"
[ ${#differing[@]} -eq 0 ]
