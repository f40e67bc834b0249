#!/bin/bash
# The layer check on small trees: each case is one file with one include, and either passes or is
# refused with the message that names the file, the line and both rooms.
set -u
check=${1:?usage: test_check_layers.sh CHECK_LAYERS}

failures=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# file | include | expected: "ok" or a text the refusal must contain
cases=(
    "store/RecordStore.cpp|store/Tables.h|ok"
    "config/Settings.cpp|platform/core/Conversions.h|ok"
    "config/AppContext.h|store/RecordStore.h|ok"
    "desk/core/DeskRules.cpp|members/core/MemberCards.h|ok"
    "desk/RentBooksWindow.cpp|undo/core/CounterVoid.h|ok"
    "desk/RentBooksWindow.cpp|desk/core/DeskRules.h|ok"
    "desk/RentBooksWindow.cpp|operators/CheckRight.h|ok"
    "main/MainWindow.cpp|desk/RentBooksWindow.h|ok"
    "main/core/ListRules.cpp|desk/core/DeskRules.h|ok"
    "desk/ScanKeys.cpp|ScanKeys.h|ok"
    "tarnwick.cpp|main/MainWindow.h|ok"
    "store/ShopData.cpp|operators/core/Passwords.h|src/store/ShopData.cpp:3: store includes operators/core/Passwords.h from operators/core, a room above it"
    "platform/core/Clock.h|config/Settings.h|src/platform/core/Clock.h:3: platform/core includes config/Settings.h from config, a room above it"
    "config/Settings.cpp|platform/Window.h|config includes platform/Window.h from platform, a room above it"
    "members/core/MemberCards.cpp|members/TopUpWindow.h|members/core includes members/TopUpWindow.h from members, a room above it"
    "sales/core/DayReport.cpp|main/core/ListRules.h|src/sales/core/DayReport.cpp:3: sales/core includes main/core/ListRules.h from main/core, and no edge lets sales/core lean on main/core"
    "desk/core/DeskRules.cpp|undo/core/CounterVoid.h|no edge lets desk/core lean on undo/core"
    "members/core/MemberCards.cpp|desk/core/DeskRules.h|no edge lets members/core lean on desk/core"
    "desk/RentBooksWindow.cpp|sales/InStoreSalesWindow.h|no edge lets desk lean on sales"
    "platform/Window.cpp|desk/core/DeskRules.h|no edge lets platform lean on desk/core"
    "misc/Thing.cpp|store/Tables.h|src/misc: a folder in no room"
)

for entry in "${cases[@]}"; do
    IFS='|' read -r file include expected <<<"$entry"
    root=$tmp/case
    rm -rf "$root"
    mkdir -p "$root/src/$(dirname "$file")"
    printf '// a case\n\n#include "%s"\n#include <QString>\n' "$include" >"$root/src/$file"
    output=$(bash "$check" "$root/src" 2>&1)
    status=$?
    if [[ $expected == ok ]]; then
        if ((status != 0)); then
            echo "FAIL: $file including $include was refused: $output"
            failures=$((failures + 1))
        fi
    elif ((status == 0)) || [[ $output != *"$expected"* ]]; then
        echo "FAIL: $file including $include: expected a refusal with \"$expected\", got ($status): $output"
        failures=$((failures + 1))
    fi
done

# A tree with several faults names every one of them and counts them.
root=$tmp/many
mkdir -p "$root/src/store" "$root/src/sales/core"
printf '#include "store/Tables.h"\n#include "desk/Window.h"\n' >"$root/src/store/A.cpp"
printf '#include "main/core/ListRules.h"\n' >"$root/src/sales/core/B.cpp"
output=$(bash "$check" "$root/src" 2>&1)
if [[ $? == 0 || $output != *"src/store/A.cpp:2:"* || $output != *"src/sales/core/B.cpp:1:"* ||
    $output != *"2 include(s) run against the layers"* ]]; then
    echo "FAIL: two faults in one tree: $output"
    failures=$((failures + 1))
fi

if ((failures > 0)); then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all ${#cases[@]} cases and the tree with several faults behave"
