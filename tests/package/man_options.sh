#!/usr/bin/env bash
# The man page and `tarnwick --help` list the same options: every option --help describes has an
# entry in the man page's OPTIONS section, and every entry there is an option --help describes.
#
#   man_options.sh TARNWICK_BINARY MAN_PAGE
set -u
tarnwick=${1:?usage: man_options.sh TARNWICK_BINARY MAN_PAGE}
man_page=${2:?usage: man_options.sh TARNWICK_BINARY MAN_PAGE}

# --help: the lines of the option list start with spaces and an option ("  --data 文件夹 ...",
# "  -h, --help ..."); every option on such a line before its description counts.
help_options() {
    LC_ALL=C.UTF-8 "$tarnwick" --help |
        sed -n '/^选项/,$p' |
        grep -E '^ +-' |
        sed -E 's/^ +//; s/ {2,}.*$//' |
        grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z0-9-]*' | tr -d ' ,' | sort -u
}

# The man page: the tag line after each .TP in OPTIONS (".BI \-\-data " folder"", ".BR \-h ", " \-\-help").
man_options() {
    sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$man_page" |
        awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' |
        sed -E 's/"[^"]*"//g; s/\\-/-/g' |
        grep -oE '(^|[ ])--?[a-zA-Z][a-zA-Z0-9-]*' | tr -d ' ' | sort -u
}

help=$(help_options) || { echo "FAIL: tarnwick --help did not run"; exit 1; }
man=$(man_options)
[ -n "$help" ] || { echo "FAIL: no option found in tarnwick --help"; exit 1; }
[ -n "$man" ] || { echo "FAIL: no option found in the OPTIONS section of $man_page"; exit 1; }
failed=0
for option in $(comm -23 <(echo "$help") <(echo "$man")); do
    echo "FAIL: $option is in tarnwick --help but has no entry in the man page ($man_page)"
    failed=1
done
for option in $(comm -13 <(echo "$help") <(echo "$man")); do
    echo "FAIL: $option has an entry in the man page ($man_page) but is not in tarnwick --help"
    failed=1
done
[ "$failed" -eq 0 ] && echo "PASS: $(echo $help)"
exit "$failed"
