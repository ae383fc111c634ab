#!/usr/bin/env bash
# Proves that scripts/check-layers.sh catches a broken layer order: on copies
# of the tree it must pass untouched and fail, naming the spot, once one
# offending include is planted.
# Usage: planted.sh <repository root>
set -euo pipefail

source_root=$(cd "${1:?repository root}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fresh copy of what the check reads.
copy() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree/scripts"
    cp -R "$source_root/include" "$source_root/src" "$source_root/tools" "$work/tree/"
    cp "$source_root/scripts/check-layers.sh" "$work/tree/scripts/"
}

failures=0
copy
# Without an argument the check reads the tree it sits in.
if ! bash "$work/tree/scripts/check-layers.sh" >"$work/out" 2>&1; then
    echo "FAIL: the unplanted copy does not pass:"
    cat "$work/out"
    failures=$((failures + 1))
fi

# file | include line planted at its top | why it must fail
cases=(
    'src/host/KeyPath.cpp|#include "module/Factories.h"|host below the module'
    'src/host/linux/Prefix.cpp|#include "frame/Throw.h"|host below the frame'
    'src/host/KeyPath.cpp|#include <sys/stat.h>|a POSIX header in the shared host'
    'src/host/KeyPath.cpp|#include "host/linux/Prefix.h"|the shared host including the Linux backend'
    'src/utility/FolderAccess.cpp|#include "host/windows/Handles.h"|a subsystem including the Windows backend'
    'src/host/linux/Prefix.cpp|#include <windows.h>|a Windows header in the Linux backend'
    'src/host/windows/WideText.cpp|#include <unistd.h>|a POSIX header in the Windows backend'
    'src/registry/WriterArguments.cpp|#include <Windows.h>|a Windows header in a subsystem'
    'src/utility/StandardUtility.cpp|#include <sqlite3.h>|a library header in a subsystem'
    'src/frame/TemplateFormat.cpp|#include <unicode/utf16.h>|ICU in the frame'
    'src/platform/VersionCache.cpp|#include "utility/StandardUtility.h"|an earlier subsystem including a later one'
    'include/System/String.h|#include "Standard/TroubleCodes.h"|the base library including the exported headers'
    'include/Standard/TroubleCodes.h|#include "host/KeyPath.h"|an exported header including the host'
    'src/win32/RegistryKey.cpp|#include "../frame/Throw.h"|a relative path climbing into a higher layer'
    'src/translator/Unlisted.h|#include "Missing.h"|a quoted header that is not beside the file'
    'src/unlisted/Thing.cpp|#include <vector>|a folder without a place in the order'
    'tools/regwriter/AuditLog.cpp|#include <unistd.h>|a POSIX header in the service code both systems share'
    'tools/regwriter/KeyPolicy.cpp|#include "host/linux/FileDescriptor.h"|the shared service code including the Linux backend'
    'tools/regwriter/linux/AuditSinks.cpp|#include <windows.h>|a Windows header in the Linux service'
)
for entry in "${cases[@]}"; do
    IFS='|' read -r file line why <<<"$entry"
    copy
    target=$work/tree/$file
    mkdir -p "$(dirname "$target")"
    if [[ -f $target ]]; then
        sed -i "1i $line" "$target"
    else
        echo "$line" >"$target"
    fi
    if bash "$work/tree/scripts/check-layers.sh" "$work/tree" >"$work/out" 2>&1; then
        echo "FAIL: passed with $why ($file: $line)"
        failures=$((failures + 1))
    elif ! grep -qF -e "$file:1: " -e "$file: " "$work/out"; then
        echo "FAIL: $why not reported at $file:1:"
        cat "$work/out"
        failures=$((failures + 1))
    else
        echo "ok: $why"
    fi
done

if ((failures > 0)); then
    exit 1
fi
echo "layers.planted: every planted include was caught"
