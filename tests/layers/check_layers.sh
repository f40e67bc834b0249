#!/bin/bash
# Fails when a file under SRC includes a header of a room it may not lean on, naming file:line and
# both rooms. Usage: check_layers.sh SRC
#
# The rooms, from the bottom up. A room may include its own headers and those of every plain room
# below it (store, platform/core, config, platform); what it takes from a shop area other than its
# own is listed below as an edge, and never from a higher layer:
#   1 store          tables, files, the engines
#   2 platform/core  conversions, the clock, receipts as data
#   3 config         the shop's settings and the context every window shares
#   4 AREA/core      an area's rules (Qt Core only)
#   5 platform       the window layer every window builds on
#   6 AREA           an area's windows (an area's windows include their own rules)
#   7 the program    src/*.cpp, which may include everything
set -u
shopt -s nullglob

areas=(operators catalogue members desk sales main maintenance undo generator shifts stock reservations)

# Edges between areas: "from to" as shell patterns over rooms. A window room may use another area's
# rules or windows only through an edge; a rules room only the rules of another area.
edges=(
    "* operators/core"           # every area reads rights and writes the audit log
    "* operators"                # every area's windows check rights
    "main/core */core"           # the lists read every area's records
    "main *"                     # the main window opens every area
    "generator/core */core"      # a demo shop is made through every area's rules
    "desk/core members/core"     # renting reads and charges the member's card
    "sales/core desk/core"       # the day report counts the rentals
    "undo/core desk/core"        # voiding a rental or a return undoes the desk's records
    "undo/core reservations/core" # voiding a rental gives back the hold it collected
    "desk undo/core"             # the counter windows hand their last action to undo
    "members undo/core"
    "sales undo/core"
    "sales maintenance/core"     # --report checks a server shop before printing
    "desk/core reservations/core" # a return holds the copy a member reserved, a rental collects it
    "desk reservations"          # the rent and return windows show and ask about held copies
    "reservations desk/core"     # the reservation and call lists read rentals and the rent due
    "reservations maintenance/core" # --overdue checks a server shop before writing
    "shifts/core members/core"   # a cash-up counts card issues, renewals and deposits
    "shifts/core undo/core"      # and takes voided actions off
    "sales/core shifts/core"     # the day report lists the shifts of its days
    "catalogue maintenance/core" # --labels checks a server shop before writing
    "members maintenance/core"
    "stock catalogue"            # an imported supplier's list offers labels for its copies
    "stock/core catalogue/core"  # and stocks new titles in as the stock-in window does
    "stock/core maintenance/core" # --stocktake and --import-books check a server shop
)

src=${1:?usage: check_layers.sh SRC}
src=${src%/}

faults=0
# Every folder directly under SRC must sit in the order.
for dir in "$src"/*/; do
    top=${dir%/}
    top=${top##*/}
    case " store platform config ${areas[*]} " in
        *" $top "*) ;;
        *)
            echo "src/$top: a folder in no room; add it to the rooms in $0" >&2
            faults=$((faults + 1))
            ;;
    esac
done

# awk's own patterns stand for the shell patterns of the edges: "*" is any text.
edge_list=$(printf '%s\n' "${edges[@]}" | sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e 's/\./\\./g' -e 's/\*/.*/g')

grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/' --include='*.h' --include='*.cpp' "$src" | sort |
    awk -v src="$src/" -v areas="${areas[*]}" -v edge_list="$edge_list" -v faults="$faults" '
function room(path,    top) {
    if (path !~ /\//) return "program"
    top = path; sub(/\/.*/, "", top)
    if (top == "store" || top == "config") return top
    if (top == "platform") return path ~ /^platform\/core\// ? "platform/core" : "platform"
    if (!(top in area)) return ""
    return path ~ ("^" top "/core/") ? top "/core" : top
}
function layer(r) {
    if (r == "store") return 1
    if (r == "platform/core") return 2
    if (r == "config") return 3
    if (r ~ /\/core$/) return 4
    if (r == "platform") return 5
    if (r == "program") return 7
    return 6
}
function areaOf(r) {
    if (r == "store" || r == "platform/core" || r == "config" || r == "platform" || r == "program") return ""
    sub(/\/core$/, "", r)
    return r
}
function allowed(from, to,    i) {
    for (i = 1; i <= edgeCount; ++i)
        if (from ~ ("^" edgeFrom[i] "$") && to ~ ("^" edgeTo[i] "$")) return 1
    return 0
}
BEGIN {
    n = split(areas, list, " ")
    for (i = 1; i <= n; ++i) area[list[i]] = 1
    n = split(edge_list, lines, "\n")
    for (i = 1; i <= n; ++i) {
        if (split(lines[i], pair, /[[:space:]]+/) != 2) continue
        ++edgeCount; edgeFrom[edgeCount] = pair[1]; edgeTo[edgeCount] = pair[2]
    }
}
{
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
    rel = substr(file, length(src) + 1)
    from = room(rel); to = room(target)
    if (from == "" || to == "" || to == "program" || from == to || from == "program") next
    if (layer(to) > layer(from)) {
        printf "src/%s:%s: %s includes %s from %s, a room above it\n", rel, line, from, target, to > "/dev/stderr"
        ++faults
        next
    }
    toArea = areaOf(to)
    if (toArea != "" && toArea != areaOf(from) && !allowed(from, to)) {
        printf "src/%s:%s: %s includes %s from %s, and no edge lets %s lean on %s\n", rel, line, from, target, to, from, to > "/dev/stderr"
        ++faults
    }
}
END {
    if (faults > 0) {
        printf "%d include(s) run against the layers\n", faults > "/dev/stderr"
        exit 1
    }
    printf "layers: every include in %s points down\n", src
}'
