#!/usr/bin/env bash
# Dependencies run one way: a source file may include its own folder and the
# folders of the layers below it, never a folder above its own. Reads every
# #include "folder/..." line; names each offending file and include and exits 1.
# SDL and OS headers belong to the platform layer alone.
#
# Usage: scripts/check-layers.sh [SOURCE_ROOT]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

# Layer of each folder, lowest first; folders of one layer do not rank each other.
declare -A layer=(
  [platform]=0
  [core]=1
  [assets]=2
  [scene]=3 [lighting]=3
  [effects]=4 [animation]=4 [physics]=4 [interaction]=4
  [command]=5
  [app]=6
  [tools]=7 [tests]=7 [bench]=7 [fuzz]=7
)
# Headers of the operating system and of SDL: only platform/ may see them.
os_headers='^(SDL2?/|SDL\.h|unistd\.h|sys/|dirent\.h|dlfcn\.h|pthread\.h|fcntl\.h|signal\.h|windows\.h|X11/|GL/glx\.h|EGL/)'

failed=0
for dir in "${!layer[@]}"; do
  [ -d "$dir" ] || continue
  own=${layer[$dir]}
  while IFS= read -r -d '' file; do
    line_no=0
    while IFS= read -r line; do
      line_no=$((line_no + 1))
      if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"(([a-z_]+)/[^\"]*)\" ]]; then
        included=${BASH_REMATCH[1]}
        target=${BASH_REMATCH[2]}
        [ -n "${layer[$target]+set}" ] || continue
        if [ "${layer[$target]}" -gt "$own" ]; then
          echo "$file:$line_no: #include \"$included\": $target/ is a layer above $dir/"
          failed=1
        fi
      elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^>]+)\> ]]; then
        header=${BASH_REMATCH[1]}
        if [ "$own" -ge 1 ] && [ "$own" -le 6 ] && [[ $header =~ $os_headers ]]; then
          echo "$file:$line_no: includes <$header>, which only platform/ may use"
          failed=1
        fi
      fi
    done < "$file"
  done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0)
done

if [ "$failed" -ne 0 ]; then
  echo "layer check failed: dependencies run platform -> core -> assets -> scene, lighting -> effects, animation, physics, interaction -> command -> app"
  exit 1
fi
echo "layer check passed"
