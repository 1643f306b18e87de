#!/usr/bin/env bash
# Formats every C and C++ file of the tree with clang-format, by the
# .clang-format files (the root one; sandbox/ and tests/sandbox/ keep
# their C in the kernel's style). Options:
#   --check   change nothing; list what is not formatted and fail if any
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
for arg in "$@"; do
  case "$arg" in
    --check) check=1 ;;
    *) echo "format.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

command -v clang-format >/dev/null || { echo "format.sh: clang-format is not installed" >&2; exit 2; }
# Tracked files and new ones not ignored, so a build folder never counts.
files=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] && files+=("$file")
done < <(git ls-files -z --cached --others --exclude-standard -- '*.c' '*.h' '*.cpp')
[ "${#files[@]}" -gt 0 ] || exit 0
if [ "$check" -eq 1 ]; then
  exec clang-format --dry-run -Werror "${files[@]}"
fi
clang-format -i "${files[@]}"
